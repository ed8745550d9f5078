#!/usr/bin/env python3
"""Prints what a PDF says about itself, as one JSON object, read with pikepdf (an independent
reader): the Info dictionary, the XMP metadata, the catalog language, the PDF/A identification
and what PDF/A asks of the structure (output intents, document ID, embedded fonts)."""
import datetime
import json
import sys

import pikepdf


def pdf_date(text):
    """A PDF date ("D:20240102030405+01'00'") as an aware datetime in ISO form, or None."""
    if not text:
        return None
    try:
        return pikepdf.models.metadata.decode_pdf_date(str(text)).astimezone(datetime.timezone.utc).isoformat()
    except Exception:
        return None


def xmp_date(text):
    """An XMP date as an aware datetime in ISO form, or None; also None without an offset from
    UTC, which names no instant (a reader would take it for its own local time)."""
    if not text:
        return None
    try:
        value = datetime.datetime.fromisoformat(str(text).replace("Z", "+00:00"))
    except Exception:
        return None
    if value.tzinfo is None:
        return None
    return value.astimezone(datetime.timezone.utc).isoformat()


def fonts(pdf):
    """Every font the pages use (their form XObjects too) and whether its program is embedded."""
    found = {}
    missing_maps = set()

    def visit(resources, depth=0):
        if resources is None or depth > 8:
            return
        for _, font in (resources.get("/Font") or {}).items():
            name = str(font.get("/BaseFont", "?"))
            descriptors = []
            if font.get("/Subtype") == "/Type0":
                for d in font.get("/DescendantFonts", []):
                    descriptors.append(d.get("/FontDescriptor"))
            else:
                descriptors.append(font.get("/FontDescriptor"))
            for d in (font.get("/DescendantFonts", []) if font.get("/Subtype") == "/Type0" else []):
                if d.get("/Subtype") == "/CIDFontType2" and "/CIDToGIDMap" not in d:
                    missing_maps.add(name)
            embedded = any(d is not None and any(k in d for k in ("/FontFile", "/FontFile2", "/FontFile3"))
                           for d in descriptors)
            if font.get("/Subtype") == "/Type3":
                embedded = True
            found[name] = found.get(name, True) and embedded
        for _, xobj in (resources.get("/XObject") or {}).items():
            if xobj.get("/Subtype") == "/Form":
                visit(xobj.get("/Resources"), depth + 1)

    for page in pdf.pages:
        visit(page.obj.get("/Resources"))
    return found, sorted(missing_maps)


def main(path):
    with pikepdf.open(path) as pdf:
        info = {str(k)[1:]: str(v) for k, v in pdf.docinfo.items()}
        out = {"info": info, "infoCreationUtc": pdf_date(info.get("CreationDate")),
               "infoModUtc": pdf_date(info.get("ModDate")),
               "lang": str(pdf.Root.get("/Lang", "")), "version": pdf.pdf_version}
        meta = pdf.open_metadata()
        has_xmp = "/Metadata" in pdf.Root
        xmp = {}
        if has_xmp:
            for key in ("dc:title", "xmp:CreatorTool", "pdf:Producer", "xmp:CreateDate", "xmp:ModifyDate",
                        "pdfaid:part", "pdfaid:conformance"):
                value = meta.get(key)
                if value is not None:
                    xmp[key] = str(value)
            lang = meta.get("dc:language")
            if lang:
                xmp["dc:language"] = sorted(str(x) for x in lang)
            out["xmpFiltered"] = "/Filter" in pdf.Root.Metadata
        out["xmp"] = xmp
        out["xmpCreateUtc"] = xmp_date(xmp.get("xmp:CreateDate"))
        out["xmpModifyUtc"] = xmp_date(xmp.get("xmp:ModifyDate"))
        out["pdfaStatus"] = meta.pdfa_status if has_xmp else ""
        intents = []
        for oi in pdf.Root.get("/OutputIntents", []):
            profile = oi.get("/DestOutputProfile")
            data = profile.read_bytes() if profile is not None else b""
            intents.append({"S": str(oi.get("/S", "")),
                            "condition": str(oi.get("/OutputConditionIdentifier", "")),
                            "N": int(profile.get("/N", 0)) if profile is not None else 0,
                            "profileSpace": data[16:20].decode("latin-1") if len(data) >= 20 else "",
                            "profileSignature": data[36:40].decode("latin-1") if len(data) >= 40 else ""})
        out["outputIntents"] = intents
        trailer_id = pdf.trailer.get("/ID")
        out["idParts"] = [len(bytes(x)) for x in trailer_id] if trailer_id is not None else []
        out["fonts"], out["cidFontsWithoutGidMap"] = fonts(pdf)
        out["encrypted"] = pdf.is_encrypted
        out["pages"] = len(pdf.pages)
    print(json.dumps(out, ensure_ascii=False, indent=1))


if __name__ == "__main__":
    main(sys.argv[1])
