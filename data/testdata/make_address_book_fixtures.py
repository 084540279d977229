#!/usr/bin/env python3
"""Writes the address book test fixtures byte by byte from the VMDB layout.

pab_golden.db is what the program must write for two contacts with the
current field list; pab_before_calling_codes.db is a book written before
the two calling-code fields existed. Run from anywhere; the files are
written next to this script.
"""
import os

from make_vmdb_fixtures import TEXT, record, vmdb_file

FIELDS = [
    ('kName', 4, 20), ('KoNumber', 5, 30), ('Notes', 8, 2000),
    ('FirstName', 12, 100), ('BirthDay', 14, 2), ('BirthMonth', 15, 2),
    ('BirthYear', 16, 4), ('MiddleName', 18, 100), ('Gender', 20, 1),
    ('LastName', 25, 100), ('PEmail', 27, 100), ('PWebPage', 31, 100),
    ('PStreet', 34, 100), ('PCity', 36, 100), ('PCountry', 38, 2),
    ('PState', 40, 100), ('PZipcode', 42, 20), ('PNumber1', 49, 30),
    ('PNumber2', 50, 30), ('PNumber3', 51, 30), ('Jobtitle', 53, 20),
    ('Company', 55, 100), ('WEmail', 57, 100), ('WWebPage', 60, 100),
    ('WStreet', 63, 100), ('WCity', 65, 100), ('WCounty', 67, 2),
    ('WState', 69, 100), ('WZipCode', 71, 20), ('WNumber1', 78, 30),
    ('WNumber2', 79, 30), ('WNumber3', 80, 30), ('WNumber4', 83, 30),
    ('Webcam', 84, 1), ('SpeedDial', 85, 20), ('DPNumber1', 43, 20),
    ('DPNumber2', 44, 20), ('DPNumber3', 45, 20), ('DWNumber1', 72, 20),
    ('DWNumber2', 73, 20), ('DWNumber3', 74, 20), ('DWNumber4', 81, 20),
    ('Flags', 93, 20), ('PPhoneCountry', 95, 20), ('WPhoneCountry', 102, 20),
]


def defs(fields):
    return [(name, TEXT, fid, size) for name, fid, size in fields]


def row(fields, values):
    return record(4, [values.get(name, '').encode() for name, _, _ in fields])


ANNA = {'kName': 'Anna', 'KoNumber': '271-555-0101', 'PCountry': 'IT',
        'PNumber1': '3471234567', 'Webcam': 'Y', 'SpeedDial': '12',
        'Flags': '1', 'PPhoneCountry': '+39', 'Notes': 'Caff\u00e8'}
BRUNO = {'kName': 'Bruno', 'KoNumber': 'Ko271-555-0102', 'Company': 'Acme',
         'WNumber1': '0612345', 'WPhoneCountry': '+44', 'Flags': '2'}


def fixtures():
    out = {}
    out['pab_golden.db'] = vmdb_file(defs(FIELDS), [row(FIELDS, ANNA), row(FIELDS, BRUNO)])
    old = FIELDS[:-2]
    out['pab_before_calling_codes.db'] = vmdb_file(defs(old), [row(old, ANNA), row(old, BRUNO)])
    return out


if __name__ == '__main__':
    here = os.path.dirname(os.path.abspath(__file__))
    for name, data in sorted(fixtures().items()):
        with open(os.path.join(here, name), 'wb') as f:
            f.write(data)
        print('%-30s %5d bytes' % (name, len(data)))
