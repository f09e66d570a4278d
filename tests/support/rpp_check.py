#!/usr/bin/python3
"""Checks a Reaper project written for a take against the take's date.json.

usage: rpp_check.py <project.RPP> <date.json> <take id> [mute=1,4] [solo=2] [loop=<start>:<end>:<on>]
Prints one line per failed check and exits 1, or prints "ok" and exits 0.
Blocks balanced; the project at the take's rate with the rate flag on; one track per recorded
track (name, input, mute and solo of its slot as given, none by default); each item from 0 to
the take's length with a file that exists beside the project and holds that many frames; the
take's markers and titles (as regions to the next start or the end) at their positions; the
loop (samples, repeat on or off) as the time selection and loop points, none by default."""
import json
import os
import sys

import soundfile


def tokens(line):
    """Splits a line as Reaper does: a token that starts with " ' or ` runs to the same quote."""
    out, i, n = [], 0, len(line)
    while i < n:
        while i < n and line[i] in ' \t':
            i += 1
        if i >= n:
            break
        q = line[i]
        if q in '"\'`':
            j = line.find(q, i + 1)
            if j < 0:
                j = n
            out.append(line[i + 1:j])
            i = j + 1
        else:
            j = i
            while j < n and line[j] not in ' \t':
                j += 1
            out.append(line[i:j])
            i = j
    return out


def as_written(name):
    """A name as a line-based project can hold it."""
    s = ''.join(' ' if ord(c) < 0x20 or 0x7F <= ord(c) <= 0x9F else c for c in name)
    if '"' in s and "'" in s and '`' in s:
        s = s.replace('`', "'")
    return s


def main():
    rpp, date_json, take_id = sys.argv[1], sys.argv[2], int(sys.argv[3])
    given = dict(a.split('=', 1) for a in sys.argv[4:])
    muted = {int(x) for x in given.get('mute', '').split(',') if x}
    soloed = {int(x) for x in given.get('solo', '').split(',') if x}
    loop = tuple(int(x) for x in given['loop'].split(':')) if 'loop' in given else None
    errors = []
    with open(date_json, encoding='utf-8') as f:
        show = json.load(f)
    take = next(t for t in show['prises'] if int(t['id']) == take_id)
    rate = float(take['frequence'])
    length = int(take['longueur'])
    folder = os.path.dirname(os.path.abspath(rpp))

    with open(rpp, 'rb') as f:
        raw = f.read()
    text = raw.decode('utf-8')  # raises on invalid UTF-8
    lines = text.split('\n')
    if lines and lines[-1] == '':
        lines.pop()

    depth, stack, tracks, markers, regions, project = 0, [], [], [], {}, {}
    for number, line in enumerate(lines, 1):
        s = line.strip()
        if '\r' in line:
            errors.append(f'line {number}: carriage return')
        if s.startswith('<'):
            kind = tokens(s[1:])[0] if s[1:] else ''
            stack.append(kind)
            depth += 1
            if kind == 'TRACK':
                tracks.append({'name': None, 'input': None, 'mutesolo': None, 'items': []})
            elif kind == 'ITEM':
                tracks[-1]['items'].append({})
            continue
        if s == '>':
            if not stack:
                errors.append(f'line {number}: close without open')
                continue
            stack.pop()
            depth -= 1
            continue
        t = tokens(s)
        if not t:
            continue
        where = stack[-1] if stack else None
        if where == 'REAPER_PROJECT' and t[0] == 'MARKER':
            idx, pos, name, flags = int(t[1]), float(t[2]), t[3], int(t[4])
            if flags & 1:
                regions.setdefault(idx, []).append((pos, name))
            else:
                markers.append((pos, name))
        elif where == 'REAPER_PROJECT':
            if t[0] in project:
                errors.append(f'line {number}: {t[0]} written twice')
            project[t[0]] = t[1:]
        elif where == 'TRACK':
            if t[0] == 'NAME':
                tracks[-1]['name'] = t[1]
            elif t[0] == 'REC':
                tracks[-1]['input'] = int(t[2])
            elif t[0] == 'MUTESOLO':
                tracks[-1]['mutesolo'] = t[1:]
        elif where == 'ITEM':
            tracks[-1]['items'][-1][t[0]] = t[1]
        elif where == 'SOURCE' and t[0] == 'FILE':
            tracks[-1]['items'][-1]['FILE'] = t[1]
    if stack or depth != 0:
        errors.append(f'unbalanced blocks: still open {stack}')
    if not lines or not lines[0].startswith('<REAPER_PROJECT'):
        errors.append('no REAPER_PROJECT block first')

    def sample(seconds):
        return round(seconds * rate)

    # The flag after the rate makes Reaper run the project at that rate, not the device's.
    want_rate = [str(round(rate)), '1', '0']
    if project.get('SAMPLERATE') != want_rate:
        errors.append(f'SAMPLERATE {project.get("SAMPLERATE")}, want {want_rate}')
    if project.get('LOOP') != ['1' if loop and loop[2] else '0']:
        errors.append(f'LOOP {project.get("LOOP")}, loop {loop}')
    for key in ('SELECTION', 'SELECTION2'):
        got = project.get(key)
        if loop is None:
            if got is not None and [float(x) for x in got] != [0.0, 0.0]:
                errors.append(f'{key} {got}, no loop')
        elif got is None or len(got) != 2 or (sample(float(got[0])), sample(float(got[1]))) != loop[:2]:
            errors.append(f'{key} {got}, loop {loop[:2]} samples')

    want = take.get('pistes', [])
    if len(tracks) != len(want):
        errors.append(f'{len(tracks)} tracks, the take has {len(want)}')
    for i, (got, w) in enumerate(zip(tracks, want)):
        if got['name'] != as_written(w['nom']):
            errors.append(f'track {i}: name {got["name"]!r}, want {as_written(w["nom"])!r}')
        if got['input'] != int(w['entree']):
            errors.append(f'track {i}: input {got["input"]}, want {w["entree"]}')
        want_ms = ['1' if int(w['entree']) in muted else '0', '1' if int(w['entree']) in soloed else '0', '0']
        if got['mutesolo'] != want_ms:
            errors.append(f'track {i}: MUTESOLO {got["mutesolo"]}, want {want_ms}')
        if len(got['items']) != 1:
            errors.append(f'track {i}: {len(got["items"])} items')
            continue
        item = got['items'][0]
        if float(item.get('POSITION', 'nan')) != 0.0:
            errors.append(f'track {i}: item at {item.get("POSITION")}')
        if sample(float(item.get('LENGTH', 'nan'))) != length:
            errors.append(f'track {i}: item length {item.get("LENGTH")}, take {length} samples')
        path = item.get('FILE', '')
        if os.path.isabs(path) or path != w['fichier']:
            errors.append(f'track {i}: file {path!r}, take has {w["fichier"]!r}')
        full = os.path.join(folder, path)
        if not os.path.isfile(full):
            errors.append(f'track {i}: {path} missing')
        elif soundfile.info(full).frames != length:
            errors.append(f'track {i}: {path} has {soundfile.info(full).frames} frames, item {length}')

    want_markers = sorted((int(m['position']), as_written(m.get('nom', ''))) for m in show.get('marqueurs', [])
                          if int(m['prise']) == take_id)
    got_markers = sorted((sample(p), n) for p, n in markers)
    if got_markers != want_markers:
        errors.append(f'markers differ: {len(got_markers)} written, {len(want_markers)} in the take; '
                      f'first difference {next((g, w) for g, w in zip(got_markers + [None] * len(want_markers), want_markers + [None] * len(got_markers)) if g != w)}')

    starts = sorted((int(s['position']), s['titre']) for s in show.get('titres', [])
                    if int(s['prise']) == take_id and 0 <= int(s['position']) < length)
    want_regions = [(p, as_written(t), starts[k + 1][0] if k + 1 < len(starts) else length)
                    for k, (p, t) in enumerate(starts)]
    got_regions = []
    for idx in sorted(regions):
        pair = regions[idx]
        if len(pair) != 2:
            errors.append(f'region {idx}: {len(pair)} lines')
            continue
        got_regions.append((sample(pair[0][0]), pair[0][1], sample(pair[1][0])))
    got_regions.sort()
    if got_regions != want_regions:
        errors.append(f'regions differ: {got_regions[:3]}... want {want_regions[:3]}...')

    for e in errors:
        print(e)
    if not errors:
        print('ok')
    return 1 if errors else 0


if __name__ == '__main__':
    sys.exit(main())
