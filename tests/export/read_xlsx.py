#!/usr/bin/env python3
"""Reads an XLSX with openpyxl (an independent reader) and prints every sheet as JSON:
rows of values (numbers stay numbers), merged ranges, column widths and wrapped cells."""
import json
import sys

import openpyxl

wb = openpyxl.load_workbook(sys.argv[1])
sheets = []
for ws in wb.worksheets:
    rows = []
    wrapped = []
    for r in range(1, ws.max_row + 1):
        row = []
        for c in range(1, ws.max_column + 1):
            cell = ws.cell(row=r, column=c)
            row.append(cell.value)
            if cell.value is not None and cell.alignment is not None and cell.alignment.wrap_text:
                wrapped.append(cell.coordinate)
        while row and row[-1] is None:
            row.pop()
        rows.append(row)
    # Cells with a thin line on any side (inside a merged range only the outer sides have one).
    bordered = sum(1 for row in ws.iter_rows() for cell in row
                   if cell.border is not None and any(
                       side is not None and side.style == "thin"
                       for side in (cell.border.left, cell.border.right, cell.border.top, cell.border.bottom)))
    widths = {k: v.width for k, v in ws.column_dimensions.items() if v.width}
    formats = {}
    vertical = {}
    for row in ws.iter_rows():
        for cell in row:
            if isinstance(cell.value, (int, float)) and cell.number_format != "General":
                formats[cell.coordinate] = cell.number_format
            if cell.value is not None:
                vertical[cell.coordinate] = cell.alignment.vertical if cell.alignment else None
    sheets.append({"name": ws.title, "rows": rows, "number_formats": formats, "bordered": bordered,
                   "merged": sorted(str(m) for m in ws.merged_cells.ranges),
                   "widths": widths, "wrapped": wrapped, "vertical": vertical})
p = wb.properties
props = {"title": p.title, "creator": p.creator, "created": p.created.isoformat() if p.created else None}
if len(sys.argv) > 2 and sys.argv[2] == "--properties":
    print(json.dumps(props))
else:
    print(json.dumps(sheets))
