#!/usr/bin/env python3
"""Reads an exported HTML file with Python's html.parser and prints a JSON summary: the
declared character set, language, title and named meta data, the text of each page division
(and its language), its paragraphs and headings, and the table cells."""
import json
import re
import sys
from html.parser import HTMLParser


# Elements without an end tag.
VOID = {"area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "source", "track", "wbr"}


class Reader(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.out = {"doctype": None, "charset": None, "title": "", "pages": [], "cells": [],
                    "tags": [], "lang": None, "page_langs": [], "meta": {}, "blocks": []}
        self.stack = []
        self.cell = None

    def handle_decl(self, decl):
        self.out["doctype"] = decl

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        self.out["tags"].append(tag)
        if tag == "meta" and "charset" in a:
            self.out["charset"] = a["charset"]
        if tag == "meta" and "name" in a:
            self.out["meta"][a["name"]] = a.get("content")
        if tag == "html":
            self.out["lang"] = a.get("lang")
        if tag == "div" and a.get("class") == "page":
            self.out["pages"].append("")
            self.out["page_langs"].append(a.get("lang"))
        if tag in ("p", "h1", "h2", "h3", "li") and self.cell is None:
            # Text blocks outside tables as [tag, text], lines separated by "\n".
            self.out["blocks"].append([tag, ""])
        if tag in ("td", "th"):
            self.cell = {"text": "", "colspan": int(a.get("colspan", 1)), "rowspan": int(a.get("rowspan", 1))}
        if tag == "br" and self.cell is not None:
            self.cell["text"] += "\n"
        elif tag == "br" and self.out["pages"]:
            self.out["pages"][-1] += "\n"
            if self.out["blocks"] and self.open_block():
                self.out["blocks"][-1][1] += "\n"
        if tag not in VOID:
            self.stack.append(tag)

    def open_block(self):
        return any(t in ("p", "h1", "h2", "h3", "li") for t in self.stack)

    def handle_endtag(self, tag):
        if tag in ("td", "th") and self.cell is not None:
            # As a browser shows it: blanks around line breaks do not show.
            self.cell["text"] = "\n".join(l.strip() for l in self.cell["text"].split("\n"))
            self.out["cells"].append(self.cell)
            self.cell = None
        if self.stack and self.stack[-1] == tag:
            self.stack.pop()

    def handle_data(self, data):
        data = re.sub(r"\s+", " ", data)  # white space shows as one blank, as in a browser
        if "title" in self.stack:
            self.out["title"] += data
        elif self.cell is not None:
            self.cell["text"] += data
        elif self.out["pages"] and "style" not in self.stack:
            self.out["pages"][-1] += data
            if self.out["blocks"] and self.open_block():
                self.out["blocks"][-1][1] += data


with open(sys.argv[1], "rb") as f:
    raw = f.read()
r = Reader()
r.feed(raw.decode("utf-8"))
r.out["unclosed"] = r.stack
r.out["blocks"] = [[t, "\n".join(l.strip() for l in x.split("\n"))] for t, x in r.out["blocks"]]
# Each page's lines as a browser shows them: blanks around line breaks do not show.
r.out["pages"] = ["\n".join(l.strip() for l in p.split("\n") if l.strip()) for p in r.out["pages"]]
print(json.dumps(r.out))
