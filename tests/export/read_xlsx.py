#!/usr/bin/env python3
"""Reads an XLSX with openpyxl (an independent reader) and prints its rows as JSON."""
import json
import sys

import openpyxl

wb = openpyxl.load_workbook(sys.argv[1])
ws = wb.active
rows = []
for r in range(1, ws.max_row + 1):
    row = []
    for c in range(1, ws.max_column + 1):
        v = ws.cell(row=r, column=c).value
        row.append(v)
    while row and row[-1] is None:
        row.pop()
    rows.append(row)
print(json.dumps(rows))
