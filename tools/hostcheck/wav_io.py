"""Minimal WAV reading and writing with numpy (PCM 16/24/32 and 32-bit float)."""
import struct

import numpy as np


def read_wav(path):
    """Returns (frames x channels float64 array, sample rate)."""
    data = open(path, 'rb').read()
    if data[:4] != b'RIFF' or data[8:12] != b'WAVE':
        raise ValueError(path + ' is not a WAV file')
    pos, fmt = 12, None
    while pos + 8 <= len(data):
        cid, size = data[pos:pos + 4], struct.unpack('<I', data[pos + 4:pos + 8])[0]
        body = data[pos + 8:pos + 8 + size]
        if cid == b'fmt ':
            tag, channels, rate, _, _, bits = struct.unpack('<HHIIHH', body[:16])
            if tag == 0xFFFE:  # extensible: the real format tag opens the sub-format GUID
                tag = struct.unpack('<H', body[24:26])[0]
            fmt = (tag, channels, rate, bits)
        elif cid == b'data':
            if fmt is None:
                raise ValueError(path + ': data before fmt')
            tag, channels, rate, bits = fmt
            if tag == 3 and bits == 32:
                a = np.frombuffer(body, '<f4').astype(np.float64)
            elif tag == 1 and bits == 16:
                a = np.frombuffer(body, '<i2') / 32768.0
            elif tag == 1 and bits == 32:
                a = np.frombuffer(body, '<i4') / 2147483648.0
            elif tag == 1 and bits == 24:
                b = np.frombuffer(body[:len(body) // 3 * 3], np.uint8).reshape(-1, 3).astype(np.int32)
                a = (((b[:, 0] | (b[:, 1] << 8) | (b[:, 2] << 16)) << 8) >> 8) / 8388608.0
            else:
                raise ValueError('%s: unsupported format %r' % (path, fmt))
            return a[:len(a) // channels * channels].reshape(-1, channels), rate
        pos += 8 + size + (size & 1)
    raise ValueError(path + ': no data chunk')


def write_wav_float(path, frames, rate):
    x = np.ascontiguousarray(frames, '<f4')
    channels = x.shape[1]
    body = x.tobytes()
    header = (b'RIFF' + struct.pack('<I', 36 + len(body)) + b'WAVE'
              + b'fmt ' + struct.pack('<IHHIIHH', 16, 3, channels, rate, rate * channels * 4, channels * 4, 32)
              + b'data' + struct.pack('<I', len(body)))
    with open(path, 'wb') as f:
        f.write(header + body)
