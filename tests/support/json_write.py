#!/usr/bin/python3
"""Writes a date.json the way another program would: ASCII escapes (surrogate pairs for
characters beyond the BMP), compact layout, 64-bit integers at their limits."""
import json
import sys

date = {
    "format": 1,
    "date": "2024-06-21",
    "lieu": "Z\u00e9nith \U0001F3B8 \"Nord\"\\",
    "setlist": ["Intro", "Caf\u00e9 \u2014 live", ""],
    "prises": [{
        "id": 3,
        "debut": 9223372036854775807,
        "longueur": -9223372036854775808,
        "perdus": 4294967296,
        "frequence": 44100,
        "bits": 32,
        "en_cours": False,
        "recuperee": True,
        "pistes": [{"entree": 127, "nom": "Kick \U0001F941", "fichier": "Audio/Prise 3/01 Kick.wav"}],
    }],
    "titres": [{"titre": "Intro", "prise": 3, "position": 123456789012}],
    "marqueurs": [{"id": "m1", "prise": 3, "position": 5, "nom": "Tab\there\nnext", "etiquette": "Voix",
                   "note": "", "regle": True, "cree": 1718990000123, "regle_le": 1718990000999}],
}
with open(sys.argv[1], "w", encoding="ascii") as f:
    json.dump(date, f, ensure_ascii=True, separators=(",", ":"))
