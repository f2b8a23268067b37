#!/usr/bin/env python3
"""Reads the plug-in's own saved state out of Ardour session snapshots and checks
the settings in it. VST3: the <chunk> element (base64 of the wrapper's envelope
around the plug-in's chunk). LV2: the StateString of the plug-in's state.ttl, in
JUCE's own base64 dialect. Usage:
  check_state.py VST3|LV2 <session-dir> <snapshot> [<snapshot> ...] --expect k=v ...
Every snapshot must hold the expected values; when several are given, their
plug-in states must also be byte-for-byte the same."""
import argparse
import base64
import os
import re
import struct
import sys
import xml.etree.ElementTree as ET

TRACK = 'Velmor'
JUCE_BASE64 = '.ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+'


def juce_base64_decode(text):
    """JUCE's MemoryBlock::fromBase64Encoding: '<size>.' then 6 bits a character, LSB first."""
    size_text, _, chars = text.partition('.')
    size = int(size_text)
    out = bytearray(size)
    bit = 0
    for ch in chars:
        value = JUCE_BASE64.index(ch)
        for k in range(6):
            if bit >= size * 8:
                break
            if value >> k & 1:
                out[bit >> 3] |= 1 << (bit & 7)
            bit += 1
    return bytes(out)


def plugin_node(session_dir, snapshot, fmt):
    root = ET.parse(os.path.join(session_dir, snapshot + '.ardour')).getroot()
    for route in root.iter('Route'):
        if route.get('name') != TRACK:
            continue
        for proc in route.iter('Processor'):
            if proc.get('name') == 'Velmor' and proc.get('type') == fmt.lower():
                return proc
    raise SystemExit('%s: no %s Velmor processor on track %s' % (snapshot, fmt, TRACK))


def saved_blob(session_dir, snapshot, fmt):
    proc = plugin_node(session_dir, snapshot, fmt)
    if fmt == 'VST3':
        chunk = proc.find('vst3/chunk')
        if chunk is None or not chunk.text:
            raise SystemExit('%s: the VST3 processor has no <chunk>' % snapshot)
        return base64.b64decode(chunk.text)
    state_dir = proc.find('lv2').get('state-dir')
    ttl = os.path.join(session_dir, 'plugins', proc.get('id'), state_dir, 'state.ttl')
    m = re.search(r'StateString>\s+"([^"]+)"', open(ttl).read())
    if not m:
        raise SystemExit('%s: no StateString in %s' % (snapshot, ttl))
    return juce_base64_decode(m.group(1))


def plugin_chunk(blob):
    """The plug-in's own chunk: magic VC2!, 32-bit length, XML text, zero byte."""
    at = blob.find(b'VC2!')
    if at < 0:
        raise SystemExit('no VC2! chunk in the saved state')
    length = struct.unpack('<I', blob[at + 4:at + 8])[0]
    return blob[at:at + 9 + length], blob[at + 8:at + 8 + length].decode('utf-8')


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('format', choices=['VST3', 'LV2'])
    ap.add_argument('session_dir')
    ap.add_argument('snapshots', nargs='+')
    ap.add_argument('--expect', nargs='+', default=[], help='attribute=value, compared as numbers')
    a = ap.parse_args()
    failures = 0

    def check(ok, what):
        nonlocal failures
        print('  [%s] %s' % ('ok' if ok else 'FAIL', what))
        failures += 0 if ok else 1

    chunks = []
    for snap in a.snapshots:
        chunk, text = plugin_chunk(saved_blob(a.session_dir, snap, a.format))
        chunks.append(chunk)
        print('  %s: plug-in chunk %d bytes: %s' % (snap, len(chunk), text))
        attrs = ET.fromstring(text.split('?>', 1)[1]).attrib
        for item in a.expect:
            key, want = item.split('=')
            got = attrs.get(key)
            check(got is not None and abs(float(got) - float(want)) < 1e-6, '%s: %s=%s' % (snap, key, want))
    if len(chunks) > 1:
        check(all(c == chunks[0] for c in chunks), 'plug-in state identical in ' + ', '.join(a.snapshots))
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
