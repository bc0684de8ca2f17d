"""The links, destinations and bookmarks of a PDF, read from qpdf's JSON
form of it (qpdf --json), and the words of its pages with their boxes
(pdftotext -bbox), both in the same coordinates: points from the top left
corner of the page."""

import html
import json
import re
import subprocess


class Pdf:
    def __init__(self, path):
        out = subprocess.run(["qpdf", "--json", path], stdout=subprocess.PIPE,
                             check=True).stdout
        data = json.loads(out)
        self.objects = data["qpdf"][1]
        self.page_refs = [p["object"] for p in data["pages"]]
        self.outlines = data.get("outlines", [])
        self.path = path
        self._words = None
        self._dests = None

    def obj(self, value):
        """A value, with an indirect reference ("12 0 R") resolved."""
        while isinstance(value, str) and value.endswith(" R"):
            value = self.objects["obj:" + value]["value"]
        return value

    def page_height(self, index):
        box = self.obj(self.obj(self.page_refs[index]).get("/MediaBox"))
        if box is None:
            box = self.obj(self.obj(self.obj(self.page_refs[index])["/Parent"])["/MediaBox"])
        return float(self.obj(box[3]))

    @staticmethod
    def string(value):
        """A PDF string of qpdf's JSON ("u:text" or "b:hex")."""
        if value.startswith("u:"):
            return value[2:]
        if value.startswith("b:"):
            return bytes.fromhex(value[2:]).decode("latin-1")
        return value

    def named_dests(self):
        if self._dests is None:
            self._dests = {}
            root = self.obj(self.objects["trailer"]["value"]["/Root"])
            old = self.obj(root.get("/Dests"))
            if isinstance(old, dict):
                for k, v in old.items():
                    self._dests[k.lstrip("/")] = v
            names = self.obj(root.get("/Names"))
            if isinstance(names, dict) and "/Dests" in names:
                self._walk_names(self.obj(names["/Dests"]))
        return self._dests

    def _walk_names(self, node):
        for kid in node.get("/Kids", []):
            self._walk_names(self.obj(kid))
        pairs = node.get("/Names", [])
        for i in range(0, len(pairs) - 1, 2):
            self._dests[self.string(pairs[i])] = pairs[i + 1]

    def resolve(self, dest):
        """(page index, top of the view in points from the page's top) of a
        destination: an array, a name, or a dictionary with /D."""
        dest = self.obj(dest)
        if isinstance(dest, str) and not dest.startswith("/"):
            dest = self.obj(self.named_dests()[self.string(dest)])
        elif isinstance(dest, str):
            dest = self.obj(self.named_dests()[dest.lstrip("/")])
        if isinstance(dest, dict):
            dest = self.obj(dest["/D"])
        page = self.page_refs.index(dest[0])
        top = None
        if dest[1] == "/XYZ" and dest[3] is not None:
            top = self.page_height(page) - float(dest[3])
        return page, top

    def links(self, index):
        """The link annotations of page index: dicts with rect (x0, top, x1,
        bottom from the page's top), border, target (page, top) and name."""
        height = self.page_height(index)
        out = []
        for a in self.obj(self.obj(self.page_refs[index]).get("/Annots", [])) or []:
            a = self.obj(a)
            if a.get("/Subtype") != "/Link":
                continue
            x0, y0, x1, y1 = [float(v) for v in self.obj(a["/Rect"])]
            dest = None
            action = self.obj(a.get("/A"))
            if isinstance(action, dict) and action.get("/S") == "/GoTo":
                dest = action["/D"]
            elif "/Dest" in a:
                dest = a["/Dest"]
            name = self.string(dest) if isinstance(dest, str) else None
            out.append({
                "rect": (min(x0, x1), height - max(y0, y1), max(x0, x1), height - min(y0, y1)),
                "border": [float(v) for v in self.obj(a.get("/Border", [0, 0, 1]))],
                "target": self.resolve(dest) if dest is not None else None,
                "name": name,
            })
        return out

    def words(self, index):
        """Words of page index: (text, x0, top, x1, bottom)."""
        if self._words is None:
            out = subprocess.run(["pdftotext", "-bbox", self.path, "-"],
                                 stdout=subprocess.PIPE, check=True).stdout.decode("utf-8", "replace")
            self._words = []
            for page in re.findall(r"<page [^>]*>(.*?)</page>", out, re.S):
                self._words.append([
                    (html.unescape(m.group(5)), float(m.group(1)), float(m.group(2)),
                     float(m.group(3)), float(m.group(4)))
                    for m in re.finditer(r'<word xMin="([\d.]+)" yMin="([\d.]+)" '
                                         r'xMax="([\d.]+)" yMax="([\d.]+)">(.*?)</word>', page)])
        return self._words[index]

    def words_in(self, index, rect):
        x0, top, x1, bottom = rect
        return [w for w in self.words(index)
                if w[1] >= x0 - 1 and w[3] <= x1 + 1 and w[2] >= top - 2 and w[4] <= bottom + 2]

    def text_in(self, index, rect):
        """The text of the characters inside a rectangle (a little inside
        its edges: a link's box reaches into the characters beside it)."""
        x0, top, x1, bottom = rect
        x, y = int(x0 + 2), int(top + 1)
        out = subprocess.run(["pdftotext", "-f", str(index + 1), "-l", str(index + 1),
                              "-x", str(x), "-y", str(y), "-W", str(max(1, int(x1 - 2) - x)),
                              "-H", str(max(1, int(bottom - 1) - y)), self.path, "-"],
                             stdout=subprocess.PIPE, check=True).stdout
        return out.decode("utf-8", "replace").strip()

    def line_at(self, index, top):
        """The words of the first text line at or below a view's top (a
        destination raised above its line shows that line first)."""
        below = [w for w in self.words(index) if w[2] >= top - 1]
        if not below:
            return []
        first = min(w[2] for w in below)
        return sorted((w for w in below if abs(w[2] - first) < 2), key=lambda w: w[1])
