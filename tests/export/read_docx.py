#!/usr/bin/env python3
"""Reads a DOCX with python-docx (an independent reader) and prints a JSON summary."""
import json
import sys

import docx
from docx.oxml.ns import qn

d = docx.Document(sys.argv[1])
body = d.element.body
out = {"paragraphs": [], "tables": [], "page_breaks": 0}
for p in d.paragraphs:
    out["paragraphs"].append(p.text)
out["page_breaks"] = len(body.findall(".//" + qn("w:br")))
for t in d.tables:
    tbl = t._tbl
    grid = [int(g.get(qn("w:w"))) for g in tbl.findall(qn("w:tblGrid") + "/" + qn("w:gridCol"))]
    rows = []
    for tr in tbl.findall(qn("w:tr")):
        cells = []
        for tc in tr.findall(qn("w:tc")):
            pr = tc.find(qn("w:tcPr"))
            span = pr.find(qn("w:gridSpan")) if pr is not None else None
            vm = pr.find(qn("w:vMerge")) if pr is not None else None
            width = pr.find(qn("w:tcW")) if pr is not None else None
            paras = tc.findall(qn("w:p"))
            cells.append({
                "text": "".join(x.text or "" for x in tc.iter(qn("w:t"))),
                "span": int(span.get(qn("w:val"))) if span is not None else 1,
                "vmerge": (vm.get(qn("w:val")) or "continue") if vm is not None else "",
                "width": int(width.get(qn("w:w"))) if width is not None else -1,
                "paras": len(paras),
            })
        rows.append(cells)
    out["tables"].append({"grid": grid, "rows": rows})
print(json.dumps(out))
