#!/usr/bin/env python3
"""Reads a DOCX with python-docx (an independent reader) and prints a JSON summary."""
import json
import re
import sys
import zipfile

import docx
from docx.oxml.ns import qn

d = docx.Document(sys.argv[1])
body = d.element.body
out = {"paragraphs": [], "alignments": [], "styles": [], "tables": [], "page_breaks": 0}
for p in d.paragraphs:
    out["paragraphs"].append(p.text)
    out["alignments"].append(str(p.paragraph_format.alignment or p.style.paragraph_format.alignment))
    out["styles"].append(p.style.name)
# The languages given to text runs: "val/eastAsia/bidi" for every distinct w:lang.
langs = set()
for r in body.iter(qn("w:r")):
    lang = r.find(qn("w:rPr") + "/" + qn("w:lang"))
    langs.add("/".join(lang.get(qn("w:" + k)) or "" for k in ("val", "eastAsia", "bidi"))
              if lang is not None else "")
out["run_langs"] = sorted(langs)
out["page_breaks"] = len(body.findall(".//" + qn("w:pageBreakBefore"))) + len(
    [b for b in body.findall(".//" + qn("w:br")) if b.get(qn("w:type")) == "page"])
# Where the page breaks are: the index of each paragraph starting a page.
out["page_starts"] = [i for i, p in enumerate(d.paragraphs)
                      if p.paragraph_format.page_break_before]
out["line_breaks"] = len(body.findall(".//" + qn("w:cr"))) + len(
    [b for b in body.findall(".//" + qn("w:br")) if b.get(qn("w:type")) in (None, "textWrapping")])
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
                "text": "\n".join("".join(x.text or "" for x in p.iter(qn("w:t"))) for p in paras),
                "span": int(span.get(qn("w:val"))) if span is not None else 1,
                "vmerge": (vm.get(qn("w:val")) or "continue") if vm is not None else "",
                "width": int(width.get(qn("w:w"))) if width is not None else -1,
                "paras": len(paras),
            })
        rows.append(cells)
    sizes = sorted({int(sz.get(qn("w:val"))) for sz in tbl.iter(qn("w:sz"))})
    mar = tbl.find(qn("w:tblPr") + "/" + qn("w:tblCellMar") + "/" + qn("w:left"))
    out["tables"].append({"grid": grid, "rows": rows, "sizes": sizes,
                          "cell_margin": int(mar.get(qn("w:w"))) if mar is not None else 108})
cp = d.core_properties
out["core"] = {"title": cp.title, "author": cp.author, "language": cp.language,
               "last_modified_by": cp.last_modified_by,
               "created": cp.created.isoformat() if cp.created else None}
with zipfile.ZipFile(sys.argv[1]) as z:
    app = z.read("docProps/app.xml").decode("utf-8")
    styles = z.read("word/styles.xml").decode("utf-8")
out["app"] = {k: (re.search("<%s>([^<]*)</%s>" % (k, k), app) or [None, None])[1]
              for k in ("Application", "Pages", "Words", "Paragraphs")}
lang = re.search(r"<w:rPrDefault>.*?<w:lang ([^>]*)/>", styles, re.S)
out["default_lang"] = dict(re.findall(r'w:(\w+)="([^"]*)"', lang.group(1))) if lang else {}
print(json.dumps(out))
