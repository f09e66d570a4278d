"""The report a fake peer writes for its test: one line per check, "ok ..." or "FAIL ..."."""


class Report:
    def __init__(self, path):
        self.path = path
        self.lines = []
        self.failed = False

    def check(self, ok, what):
        self.lines.append(("ok " if ok else "FAIL ") + what)
        self.failed = self.failed or not ok
        # Written at every check, so a peer killed on a time-out still shows how far it got.
        with open(self.path, "w") as out:
            out.write("\n".join(self.lines) + "\n")
