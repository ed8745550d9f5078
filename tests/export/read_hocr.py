#!/usr/bin/env python3
"""Reads an hOCR file with Python's html.parser and prints, per ocr_page, the image name and
box, its page number, resolution and language, the counts of areas, paragraphs, lines and
words (and of words with both a bbox and an x_wconf), the first word's box, each paragraph's
language and number of lines, each line's baseline and x_size, and each page's text."""
import json
import re
import sys
from html.parser import HTMLParser


def props(title):
    out = {}
    for part in (title or "").split(";"):
        part = part.strip()
        if part:
            key, _, value = part.partition(" ")
            out[key] = value.strip()
    return out


class Reader(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.pages = []
        self.texts = []
        self.word = None

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        cls = a.get("class", "")
        p = props(a.get("title"))
        if cls == "ocr_page":
            image = p.get("image", "").strip('"')
            self.pages.append({"image": image, "bbox": [int(v) for v in p.get("bbox", "").split()],
                               "ppageno": int(p["ppageno"]) if "ppageno" in p else None,
                               "scan_res": [int(v) for v in p.get("scan_res", "").split()],
                               "lang": a.get("lang"), "par_langs": [], "par_lines": [],
                               "baselines": [], "x_sizes": [],
                               "careas": 0, "pars": 0, "lines": 0, "words": 0,
                               "words_with_bbox_and_conf": 0, "first_word_bbox": None})
            self.texts.append([])
        elif cls == "ocr_carea":
            self.pages[-1]["careas"] += 1
        elif cls == "ocr_par":
            self.pages[-1]["pars"] += 1
            self.pages[-1]["par_langs"].append(a.get("lang"))
            self.pages[-1]["par_lines"].append(0)
        elif cls == "ocr_line":
            page = self.pages[-1]
            page["lines"] += 1
            if page["par_lines"]:
                page["par_lines"][-1] += 1
            page["baselines"].append([float(v) for v in p["baseline"].split()] if "baseline" in p else None)
            page["x_sizes"].append(float(p["x_size"]) if "x_size" in p else None)
            self.texts[-1].append("")
        elif cls == "ocrx_word":
            page = self.pages[-1]
            page["words"] += 1
            box = [int(v) for v in p.get("bbox", "").split()]
            if len(box) == 4 and "x_wconf" in p and 0 <= int(p["x_wconf"]) <= 100:
                page["words_with_bbox_and_conf"] += 1
            if page["first_word_bbox"] is None:
                page["first_word_bbox"] = box
            self.word = ""

    def handle_endtag(self, tag):
        if tag == "span" and self.word is not None:
            line = self.texts[-1][-1]
            self.texts[-1][-1] = (line + " " + self.word).strip()
            self.word = None

    def handle_data(self, data):
        if self.word is not None:
            self.word += data


r = Reader()
with open(sys.argv[1], encoding="utf-8") as f:
    r.feed(f.read())
print(json.dumps({"pages": r.pages, "text": ["\n".join(t) for t in r.texts]}))
