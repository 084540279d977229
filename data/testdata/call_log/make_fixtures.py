#!/usr/bin/env python3
"""Writes the call log fixtures. The expected files are spelled out here by
hand (not produced by the code under test); run from any folder."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def write(name, data):
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(data.encode("utf-8") if isinstance(data, str) else data)


def day_map(days):
    words = [0] * 1200
    for year, month, day in days:
        words[(year - 2000) * 12 + month - 1] |= 1 << (day - 1)
    return struct.pack("<1200I", *words)


# The scripted session of call_log_test.cpp (FixtureSession), local time = UTC.
write("expected_Korvo.log",
      "05/03/2024 14:07:09\t103\t2715550101\t75\tAnna\r\n"
      "05/03/2024 14:08:09\t12000001\t2715550202\t0\tBob\r\n"
      "05/03/2024 14:09:09\t202\t+49301\t30\tTab Name  X\r\n"
      "05/03/2024 14:12:09\t303\t2715550101\t0\tAnna\r\n"
      "05/03/2024 14:12:09\t301\t2715550101\t1\tAnna\r\n"
      "06/03/2024 09:00:00\t302\t2715550199\t0\tEve  #Name=x\r\n"
      "06/03/2024 09:00:01\t302\t2715550199\t0\tEve\r\n"
      "31/12/1999 23:59:59\t0\t\t5\t\r\n"
      "01/01/2100 00:00:00\t1\t12345\t7\t\r\n"
      "07/03/2024 09:00:00\t20401\t2715550101\t12\tAnna\r\n")

write("expected_SentSMS.txt",
      "#Time=05/03/2024 14:12:09 0\r\n#Number=2715550101\r\n#Name=Anna\r\n#Codepage=1252\r\n#Text\r\n"
      "Hi\r\nthere\r\n"
      "#Time=05/03/2024 14:12:09 1\r\n#Number=2715550101\r\n#Name=Anna\r\n#Codepage=1252\r\n#Text\r\n"
      "##Time=later\r\n")

write("expected_ReceivedSMS.txt",
      "#Time=06/03/2024 09:00:00 0\r\n#Number=2715550199\r\n#Name=Eve  #Name=x\r\n#Codepage=65001\r\n#Text\r\n"
      "hi\r\n##Time=06/03/2024 09:00:01 0\r\n#Number=2715550199\r\n#Name=Eve\r\n#Codepage=0\r\n#Text\r\nforged\r\n"
      "#Time=06/03/2024 09:00:01 0\r\n#Number=2715550199\r\n#Name=Eve\r\n#Codepage=0\r\n#Text\r\n"
      "real\r\n")

write("expected_logs.tab", day_map([(2024, 3, 5), (2024, 3, 6), (2024, 3, 7)]))
write("expected_logsn.tab", day_map([(2024, 3, 5), (2024, 3, 6)]))

# A log left by an older run, for rebuilding the maps.
write("legacy_Korvo.log",
      "5/6/06 10:00:00\t0\t2715550101\t3\tOld\r\n"
      "06/07/2006 11:00:00\t20000\t2715550101\t3\r\n"
      "31/02/2010 11:00:00\t0\t2715550101\t3\r\n"
      "01/01/1999 11:00:00\t0\t2715550101\t3\r\n"
      "01/01/2100 11:00:00\t0\t2715550101\t3\r\n"
      "a line without any tab\r\n"
      "xx\t0\r\n"
      "15/08/2099 23:59:59\t1\r\n"
      "01/01/2000 00:00:00\t20001\t1\t1\n")

# The viewer marking 5 March seen and deleting the 6 March line.
write("rewrite_input.log",
      "05/03/2024 14:07:09\t103\t2715550101\t75\tAnna\r\n"
      "5/3/24 14:08:09\t1\t2715550202\t0\r\n"
      "not a log line\r\n"
      "05/03/2024 14:12:09\t303\t2715550101\t0\tAnna\r\n"
      "06/03/2024 09:00:00\t302\t2715550199\t0\tEve\r\n")
write("rewrite_expected.log",
      "05/03/2024 14:07:09\t20103\t2715550101\t75\tAnna\r\n"
      "5/3/24 14:08:09\t20001\t2715550202\t0\r\n"
      "not a log line\r\n"
      "05/03/2024 14:12:09\t303\t2715550101\t0\tAnna\r\n")
