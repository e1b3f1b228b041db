"""Qt's own German texts (its boxes' buttons, its context menus) are loaded when the program
first shows one of them, not at the start: idle in the tray, with nothing reading its widgets (the
desktop has no accessibility bus), the program holds no translation; the quit question loads it
and speaks German."""

import unittest

from steepora_e2e import steepora
from steepora_e2e.desktop import Desktop
from steepora_e2e.processes import mapped_files

QUIT_QUESTION = "Beenden?"


def translations(pid):
    return [path for path in mapped_files(pid) if path.endswith(".qm")]


class QtTextsOnDemandTest(unittest.TestCase):
    def test_the_tray_holds_no_translation_until_the_quit_question_asks(self):
        with Desktop(accessibility=False, sound=False) as desktop:
            mark = desktop.display.events.mark()
            program = steepora.start(desktop)
            self.addCleanup(program.kill)
            program.wait_until_in_tray(mark)
            self.assertEqual(translations(program.pid), [],
                             "expected no translation loaded at the start")

            mark = desktop.display.events.mark()
            program.choose_from_tray_menu("Beenden")
            desktop.display.wait_until_shown(QUIT_QUESTION, program.pid, since=mark)
            self.assertEqual([path.rsplit("/", 1)[-1] for path in translations(program.pid)],
                             ["qtbase_de.qm"], "expected Qt's German texts for the question")


if __name__ == "__main__":
    unittest.main()
