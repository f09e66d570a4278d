"""Prints, one per line, the frame count libsndfile reads from each WAV file's header."""
import sys

import soundfile as sf

for path in sys.argv[1:]:
    print(sf.info(path).frames)
