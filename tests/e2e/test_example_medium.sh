#!/usr/bin/env bash
# The example medium is complete and valid: its DTD and its XML Schema both describe exactly the
# twelve keys and reject others, config.xml is valid against each (checked by xmllint and by the
# installer itself), the licence shown is LICENSE.txt, and its programs do what they say.
source "$(dirname "$0")/lib.sh"
e2e_begin
e2e_medium
cd "$E2E_MEDIUM"

keys="AllowDesktopShortcut AllowLaunchOnInstalled AppName Caption DefaultProgramPath EXEPath LaunchScript LicenseText LocationText RunFromCD ShortcutPath WelcomeText"
sorted() { tr ' ' '\n' | sed '/^$/d' | sort | tr '\n' ' ' | sed 's/ $//'; }
e2e_assert_eq "$keys" "$(grep -o '<!ELEMENT [A-Za-z]* (#PCDATA)>' config.dtd | cut -d' ' -f2 | sorted)" "keys of config.dtd"
e2e_assert_eq "$keys" "$(grep -o '<xs:element name="[A-Za-z]*" type=' config.xsd | cut -d'"' -f2 | sorted)" "keys of config.xsd"
e2e_assert_eq "$keys" "$(xmllint --xpath '/config/*' config.xml | grep -o '^ *<[A-Za-z]*' | tr -d ' <' | sorted)" \
    "keys of config.xml"
for key in $keys; do
    # Each key's declaration follows a comment that says what the key does.
    grep -B1 "<!ELEMENT $key (#PCDATA)>" config.dtd | head -1 | grep -q -- '-->$' ||
        e2e_fail "config.dtd: no comment before the declaration of $key"
    grep -B1 "<xs:element name=\"$key\"" config.xsd | head -1 | grep -q -- '-->$' ||
        e2e_fail "config.xsd: no comment before the declaration of $key"
done
e2e_assert_eq "$(cat LICENSE.txt)" "$(e2e_key_value LicenseText)" "LicenseText against LICENSE.txt"
e2e_assert_eq 'bin\hello' "$(e2e_key_value EXEPath)" "EXEPath"

# The same document, naming the XML Schema instead of the DTD.
xsdVariant() {
    perl -0pe 's{<!DOCTYPE[^>]*>\n}{}; s{<config>}{<config xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" xsi:noNamespaceSchemaLocation="config.xsd">}' config.xml
}
withUnknownKey() { perl -0pe 's{</config>}{  <Colour>blue</Colour>\n</config>}'; }
xsdVariant >config-xsd.xml
withUnknownKey <config.xml >config-dtd-unknown.xml
xsdVariant | withUnknownKey >config-xsd-unknown.xml

xmllint --noout --valid config.xml 2>"$E2E_ROOT/xmllint.err" || e2e_fail "config.xml against config.dtd: $(cat "$E2E_ROOT/xmllint.err")"
xmllint --noout --schema config.xsd config-xsd.xml 2>"$E2E_ROOT/xmllint.err" ||
    e2e_fail "config.xml against config.xsd: $(cat "$E2E_ROOT/xmllint.err")"
if xmllint --noout --valid config-dtd-unknown.xml 2>/dev/null; then e2e_fail "config.dtd accepts an unknown key"; fi
if xmllint --noout --schema config.xsd config-xsd-unknown.xml 2>/dev/null; then e2e_fail "config.xsd accepts an unknown key"; fi

# The installer's own loader: the Schema variant opens the wizard, and rejects the unknown key.
caption=$(e2e_key_value Caption)
mv config.xml config-dtd.xml
cp config-xsd.xml config.xml
e2e_start_installer
e2e_wait_window "$caption"
e2e_focus
e2e_wait_page welcome
e2e_key Escape
e2e_expect_exit 0
cp config-xsd-unknown.xml config.xml
e2e_start_installer
e2e_wait_window Error
e2e_focus
e2e_key Return
e2e_expect_exit 255
e2e_assert_grep "^config\.xml:$(grep -n '<Colour>' config.xml | cut -d: -f1):[0-9]+: " "$E2E_ERR" "stderr for the unknown key"

# The side image is a real JPEG, and the programs can be started.
e2e_assert_match '^JPEG [0-9]+x[0-9]+$' "$(identify -format '%m %wx%h' installer.jpg)" "installer.jpg"
[[ -x bin/hello && -x uninstall ]] || e2e_fail "bin/hello and uninstall must be executable"
mkdir -p "$E2E_ROOT/elsewhere"
(cd "$E2E_ROOT/elsewhere" && "$E2E_MEDIUM/bin/hello" one 'two words' >/dev/null)
e2e_assert_eq "hello: argv0=$E2E_MEDIUM/bin/hello args=2 [one two words] cwd=$E2E_ROOT/elsewhere" \
    "$(cat bin/hello.log)" "line that bin/hello logs"
rm bin/hello.log
# The example ships no uninstaller of its own: its `uninstall` is the one under test. Started on the
# medium, where no installation left its record, it refuses and changes nothing.
[[ ! -e $E2E_EXAMPLE_MEDIUM/uninstall ]] || e2e_fail "the example has an uninstall of its own: $E2E_EXAMPLE_MEDIUM/uninstall"
cmp -s uninstall "$E2E_PROGRAMS_DIR/ferrule-uninstall" ||
    e2e_fail "the medium's uninstall is not the ferrule-uninstall under test"
before=$(find . | sort)
e2e_start_in "$E2E_MEDIUM" ./uninstall
e2e_wait_box Uninstall "Cannot uninstall: $E2E_MEDIUM holds no record of an installation."
e2e_answer_box Return
e2e_expect_exit 2
e2e_assert_eq "$before" "$(find . | sort)" "files after uninstall, which found no installation there"
e2e_pass
