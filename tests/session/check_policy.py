"""Checks the installed polkit policy: one action, auth_self everywhere, no retained grants."""
import sys
import xml.etree.ElementTree as ET

root = ET.parse(sys.argv[1]).getroot()
actions = root.findall("action")
assert [a.get("id") for a in actions] == ["com.tavolen.app.unlock"], actions
defaults = actions[0].find("defaults")
for key in ("allow_any", "allow_inactive", "allow_active"):
    value = defaults.findtext(key)
    assert value == "auth_self", f"{key} is {value!r}, expected auth_self"
assert actions[0].findtext("message"), "the dialog needs a message"
print("policy ok")
