#!/usr/bin/env python3
"""Writes the VMDB test fixtures byte by byte from the file layout.

Each fixture is small and shows one feature. Run from anywhere; the files are
written next to this script. The tests read the committed files, so rerun
this only when a fixture changes.
"""
import os
import struct

TEXT = 1
FIXED_SIZES = {4: 2, 5: 2, 6: 4, 7: 4, 8: 1, 9: 1, 10: 2, 11: 2, 12: 4, 13: 4,
               14: 4, 15: 1, 16: 1, 17: 1, 18: 8, 19: 4, 20: 4}


def u16(v):
    return struct.pack('<H', v)


def u32(v):
    return struct.pack('<I', v)


def entry(tag, value):
    return u32(tag) + u32(len(value)) + value


def field_entry(name, ftype, fid, max_length, extra=0, inner_extra=b''):
    inner = (entry(102, name.encode()) + entry(103, bytes([ftype])) +
             entry(104, u16(fid)) + entry(105, u32(max_length)) +
             entry(106, u32(extra)))
    return entry(101, inner + inner_extra)


def meta_block(fields, extra_entries=b''):
    block = entry(100, u32(len(fields)))
    block += extra_entries
    for f in fields:
        block += field_entry(*f)
    return block


def layout(fields):
    fixed = 4 + sum(FIXED_SIZES.get(f[1], 0) for f in fields if f[1] != TEXT)
    texts = sum(1 for f in fields if f[1] == TEXT)
    return fixed, texts


def record(fixed, texts, fixed_bytes=b'', mark=0):
    """One record: length word, fixed area, text end offsets, texts."""
    empty = fixed + 2 * len(texts)
    ends, end = [], empty
    for t in texts:
        end += len(t)
        ends.append(end)
    body = fixed_bytes.ljust(fixed - 4, b'\0')
    body += b''.join(u16(e) for e in ends) + b''.join(texts)
    return u32(end | mark << 28) + body


def header(magic, count, data_size, fixed, texts, meta_text=b'META',
           constant40=1, header_size=80):
    h = magic + b'\0\0'
    h += meta_text.ljust(22, b'\0')
    h += u32(count) + u32(data_size) + u32(constant40)
    h += u16(fixed) + u16(texts) + b'\0' * 8 + u32(header_size) + b'\0' * 20
    assert len(h) == 80
    return h


def vmdb_file(fields, records, order=None, magic=b'VMDB 1.2', meta=None, **kw):
    """records: list of record byte strings in data order; order: indexes
    of the records in view 0 order (default: data order)."""
    fixed, texts = layout(fields)
    meta = meta if meta is not None else meta_block(fields)
    offsets, pos = [], 0
    for r in records:
        offsets.append(pos)
        pos += len(r)
    order = order if order is not None else range(len(records))
    data = b''.join(records)
    return (header(magic, len(records), len(data), fixed, texts, **kw) +
            u32(len(meta)) + meta +
            b''.join(u32(offsets[i]) for i in order) + data)


def fixtures():
    out = {}
    people = [('Name', TEXT, 1, 10), ('City', TEXT, 2, 20)]
    # Exactly what the writer produces for two records.
    out['vmdb_basic.db'] = vmdb_file(people, [
        record(4, [b'Ann', b'Rome']),
        record(4, [b'Bob', b'']),
    ])

    # Oldest magic, bytes the reader ignores, entries of unknown tags at both
    # META levels.
    one = [('Name', TEXT, 1, 10)]
    meta = (entry(100, u32(1)) + entry(300, b'later') +
            field_entry('Name', TEXT, 1, 10, 0, entry(107, b'xyz')))
    out['vmdb_v10_extras.db'] = vmdb_file(
        one, [record(4, [b'Zed'])], magic=b'VMDB 1.0', meta=meta,
        meta_text=b'XXXX', constant40=7, header_size=99)

    # Fields with id 0 get automatic ids 100, 101 in list order.
    auto = [('A', TEXT, 0, 5), ('B', TEXT, 7, 5), ('C', TEXT, 0, 5)]
    out['vmdb_auto_ids.db'] = vmdb_file(auto, [record(4, [b'a', b'b', b'c'])])

    # A stored text longer than its field's maximum length.
    short = [('Code', TEXT, 1, 3), ('Note', TEXT, 2, 4)]
    out['vmdb_overlong.db'] = vmdb_file(short, [record(4, [b'Abcdef', b'Hi'])])

    # Marks in the length words (a saved file never has them).
    out['vmdb_marked.db'] = vmdb_file(one, [
        record(4, [b'One'], mark=5),
        record(4, [b'Two'], mark=15),
    ])

    # View 0 order differs from the order of the records in the data block.
    out['vmdb_view_order.db'] = vmdb_file(people, [
        record(4, [b'Data', b'first']),
        record(4, [b'View', b'first']),
    ], order=[1, 0])

    # The world time table's fields, no records.
    zones = [('Name', TEXT, 1, 100)] + [('TZ%d' % i, TEXT, i + 1, 100)
                                        for i in range(1, 6)]
    out['vmdb_empty.db'] = vmdb_file(zones, [])

    # A 4-byte fixed-size field (type 6) listed between two text fields.
    mixed = [('Name', TEXT, 1, 10), ('Age', 6, 2, 4), ('City', TEXT, 3, 10)]
    fixed, _ = layout(mixed)
    out['vmdb_fixed_field.db'] = vmdb_file(mixed, [
        record(fixed, [b'Al', b'Oslo'], fixed_bytes=u32(42)),
    ])
    return out


if __name__ == '__main__':
    here = os.path.dirname(os.path.abspath(__file__))
    for name, data in sorted(fixtures().items()):
        with open(os.path.join(here, name), 'wb') as f:
            f.write(data)
        print('%-24s %5d bytes' % (name, len(data)))
