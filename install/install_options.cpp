// The command line of ferrule-install.
#include "install/install_options.h"

namespace
{
// The usage text; its last lines list the exit statuses, which this parser does not choose itself.
const char* const kUsage =
    "usage: ferrule-install [--medium DIR] --destination DIR [--desktop-shortcut] [--launch]\n"
    "                       --accept-license | --show-license\n"
    "                       [--dry-run] [--json] [--quiet]\n"
    "Installs the program of an installer medium without a display, as the wizard does.\n"
    "  --medium DIR        the medium (default: the folder that holds ferrule-install)\n"
    "  --destination DIR   the folder to install into (an absolute path); AppName is made inside it\n"
    "  --desktop-shortcut  also write a desktop entry, when the medium offers one\n"
    "  --launch            start the program once it is installed, when the medium offers that\n"
    "  --show-license      print the licence and stop\n"
    "  --accept-license    agree to the licence (read it first with --show-license)\n"
    "  --dry-run           say what would be installed and where, and make nothing\n"
    "  --json              print one JSON object at the end instead of the summary\n"
    "  --quiet             print errors only\n"
    "  --version           print the version and stop\n"
    "Exit status: 0 installed completely, 1 installed incompletely, 2 usage error, licence not\n"
    "accepted or refused before anything was made, 255 config.xml could not be loaded.\n";
} // namespace

const char* InstallUsage()
{
    return kUsage;
}

// Reads the arguments in one pass, each as a flag or as a valued option written "--name=value" or
// "--name value". The first problem returns at once with `error` set and the options read so far
// kept. Once the loop ends, --help or --version skip the remaining checks, so "--version" alone
// passes without --destination.
ParsedOptions ParseInstallOptions(const std::vector<std::string>& arguments)
{
    ParsedOptions parsed;
    InstallOptions& options = parsed.options;
    bool mediumGiven = false;
    // Each flag is found by the text before any '=', so "--quiet=1" is refused as taking no value.
    const struct
    {
        const char* name;
        bool* flag;
    } flags[] = {
        {"--desktop-shortcut", &options.desktopShortcut},
        {"--launch", &options.launch},
        {"--accept-license", &options.acceptLicense},
        {"--show-license", &options.showLicense},
        {"--dry-run", &options.dryRun},
        {"--json", &options.json},
        {"--quiet", &options.quiet},
        {"--help", &options.help},
        {"--version", &options.version},
    };
    const struct
    {
        const char* name;
        std::string* value;
        bool* given;
    } valued[] = {
        {"--medium", &options.medium, &mediumGiven},
        {"--destination", &options.destination, &options.destinationGiven},
    };

    // Returns a copy of `parsed` with its error set, so a failing check returns in one statement.
    auto fail = [&parsed](const std::string& error)
    {
        parsed.error = error;
        return parsed;
    };
    for (std::size_t i = 0; i < arguments.size(); ++i)
    {
        const std::string& argument = arguments[i];
        // With no '=', find gives npos and substr keeps the whole argument as the name.
        const std::size_t equals = argument.find('=');
        const std::string name = argument.substr(0, equals);
        bool known = false;
        for (const auto& flag : flags)
        {
            if (name != flag.name)
                continue;
            if (equals != std::string::npos)
                return fail(name + " takes no value");
            // A repeated flag is a usage error even though setting it twice would change nothing.
            if (*flag.flag)
                return fail(name + " is given twice");
            *flag.flag = known = true;
        }
        for (const auto& option : valued)
        {
            if (name != option.name)
                continue;
            if (*option.given)
                return fail(name + " is given twice");
            // "--medium=" yields an empty value; the final checks refuse that for --medium but not
            // for --destination.
            if (equals != std::string::npos)
                *option.value = argument.substr(equals + 1);
            else if (i + 1 < arguments.size())
                *option.value = arguments[++i];
            else
                return fail(name + " needs a folder after it");
            *option.given = known = true;
        }
        // An argument beginning with '-' is reported as an unknown option, anything else as an
        // unexpected argument.
        if (!known)
            return fail(argument.compare(0, 1, "-") == 0 ? "unknown option '" + argument + "'"
                                                         : "unexpected argument '" + argument + "'");
    }
    if (options.help || options.version)
        return parsed;
    if (options.acceptLicense && options.showLicense)
        return fail("--accept-license and --show-license exclude each other");
    if (mediumGiven && options.medium.empty())
        return fail("--medium needs a folder");
    // --show-license alone needs no destination; otherwise --destination must appear, though its
    // value may be empty.
    if (!options.showLicense && !options.destinationGiven)
        return fail("--destination is missing");
    return parsed;
}
