"""The polkit action under which pkexec runs the autostart helper: valid against polkit's own
DTD (xmllint), with the German message, the administrator's password for active sessions only,
and the helper's installed path.

Usage: check_polkit_action.py POLICY_FILE ACTION_ID HELPER_PATH
"""

import subprocess
import sys
import unittest
import xml.etree.ElementTree as ElementTree

POLKIT_DTD = "/usr/share/polkit-1/policyconfig-1.dtd"
MESSAGE = "Steepora beim Anmelden für alle Benutzer starten"


class PolkitActionTest(unittest.TestCase):
    policy, action_id, helper = sys.argv[1:4]

    def test_is_valid_against_the_polkit_dtd(self):
        check = subprocess.run(["xmllint", "--noout", "--dtdvalid", POLKIT_DTD, self.policy],
                               capture_output=True, text=True)
        self.assertEqual(check.returncode, 0, check.stderr)
        self.assertEqual(check.stderr, "")

    def test_asks_the_administrator_in_active_sessions_only_to_run_the_helper(self):
        actions = ElementTree.parse(self.policy).getroot().findall("action")
        self.assertEqual([action.get("id") for action in actions], [self.action_id])
        action = actions[0]
        self.assertEqual(action.findtext("message"), MESSAGE)
        self.assertEqual({child.tag: child.text for child in action.find("defaults")},
                         {"allow_any": "no", "allow_inactive": "no",
                          "allow_active": "auth_admin_keep"})
        self.assertEqual({note.get("key"): note.text for note in action.findall("annotate")},
                         {"org.freedesktop.policykit.exec.path": self.helper})


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1] + sys.argv[4:])
