// kvl330-image: the package checker. "check" runs the updater's own package
// scan on a folder and prints what it found; "make-main" and "make-dsp" write
// images that pass the updater's checks. Each image it describes or writes
// comes with its SHA-256, for comparison with the checksum the maker publishes.
#include "diagnostics/Sha256.h"
#include "ImageMaker.h"
#include "platform/DllSearch.h"
#include "update/PackageFiles.h"
#include "status/StatusText.h"
#include "status/UpdateStatus.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <cstdlib>

namespace
{
// The commands and their options, one table; the usage lines are written from it.
struct ToolLine
{
    juce::String command, out, kind, version, dateCode;
    std::vector<std::string> dir;
    // Kept as text so that main can turn away anything but digits before converting it.
    std::string seed = "1";
    bool help = false;
};

// Options a command needs, checked with their own messages after the parse.
const char* const requiredGroup = "Required";

// The options hold references into line and fill it during the parse, so line must outlive the
// parser and stay where it is.
std::unique_ptr<CLI::App> makeParser (ToolLine& line)
{
    auto app = std::make_unique<CLI::App> ("", "kvl330-image");
    // CLI11's own help flag throws out of the parse, which main would answer with the usage and
    // exit code 2. A plain flag lets the parse finish and main choose. Removed before the
    // subcommands are added, because they inherit it.
    app->set_help_flag();
    app->add_flag ("-h,--help", line.help);
    // No command is allowed too, so that "--help" parses on its own.
    app->require_subcommand (0, 1);

    const auto text = [] (juce::String& target)
    {
        return [&target] (const std::string& value) { target = juce::String::fromUTF8 (value.c_str()); };
    };

    auto* check = app->add_subcommand ("check", "runs the updater's own check of the update files in DIR (the\n"
                                                "current folder by default) and prints what it found, the\n"
                                                "SHA-256 of each image file, and last the status the updater\n"
                                                "would show (\"status: ok\" or an error ID such as 0x0E03).\n"
                                                "Exit code 0 when the package is good.");
    // Any one word is the folder, whatever it starts with.
    check->add_option ("DIR", line.dir)->expected (0, 1);
    // CLI11 takes a word such as "-old" for an unknown option. Here it is kept among the remaining
    // words instead of failing the parse, and main adds it to dir.
    check->allow_extras();

    for (const auto* name : { "make-main", "make-dsp" })
    {
        const bool main = std::string (name) == "make-main";
        auto* make = app->add_subcommand (name, main ? "writes a main image that passes the check."
                                                     : "writes a DSP image of the given kind.");
        make->add_option_function<std::string> ("OUT", text (line.out))->required();
        if (! main)
            make->add_option_function<std::string> ("KIND", text (line.kind))->required()->option_text ("prog|data|cymbal");
        // Both take every option; make-dsp ignores those it has no use for.
        make->add_option_function<std::string> ("--version", text (line.version))->option_text ("X.YY")
            ->group (main ? requiredGroup : "");
        // The group only steers synopsis: requiredGroup shows the option without brackets, and an
        // empty group hides it. CLI11 does not insist on the option, so a missing one leaves an
        // empty string, which makeMain refuses with its own message.
        make->add_option_function<std::string> ("--date-code", text (line.dateCode))->option_text ("HHHHHHHH")
            ->group (main ? requiredGroup : "");
        make->add_option ("--seed", line.seed)->option_text ("N");
    }
    return app;
}

/** "make-main OUT --version X.YY --date-code HHHHHHHH [--seed N]". */
std::string synopsis (const CLI::App& command)
{
    std::string text = command.get_name();
    for (const auto* option : command.get_options())
    {
        // Hidden options, such as make-dsp's --version, are accepted but not shown.
        if (option->get_group().empty())
            continue;
        // A positional shows its option text if it has one, else its name. So make-dsp comes out
        // as "make-dsp OUT prog|data|cymbal [--seed N]".
        const auto name = option->get_positional() ? (option->get_option_text().empty() ? option->get_name()
                                                                                        : option->get_option_text())
                                                   : "--" + option->get_lnames().front() + " " + option->get_option_text();
        const bool needed = option->get_required() || option->get_group() == requiredGroup;
        text += " " + (needed ? name : "[" + name + "]");
    }
    return text;
}

std::string usageText()
{
    // Nothing is parsed into this; makeParser just needs a line to bind the options to.
    ToolLine unused;
    const auto app = makeParser (unused);
    std::string text;
    for (const auto* command : app->get_subcommands ({}))
        text += (text.empty() ? "usage: kvl330-image " : "       kvl330-image ") + synopsis (*command) + "\n";
    return text + "       kvl330-image --help\n";
}

// Exit code 2 stands for a wrong command line, apart from the 1 that check and write return for a
// bad package or a failed write.
int usage()
{
    std::fputs (usageText().c_str(), stderr);
    return 2;
}

int help()
{
    ToolLine unused;
    const auto app = makeParser (unused);
    std::string text = usageText() + "\n";
    for (const auto* command : app->get_subcommands ({}))
    {
        // Names are padded and cut to 11 columns, the same width that indents the further lines of
        // a description. A command name of 11 characters or more would run into its text.
        auto name = command->get_name() + "           ";
        text += name.substr (0, 11)
              + juce::String (command->get_description()).replace ("\n", "\n           ").toStdString() + "\n";
    }
    std::fputs (text.c_str(), stdout);
    std::fputs ("\n"
                "Every image is given with a line \"sha256: HEX  NAME\" (lowercase hex, as\n"
                "sha256sum prints it): compare HEX with the checksum the maker publishes\n"
                "for that file.\n", stdout);
    return 0;
}

void print (const juce::String& line)
{
    std::printf ("%s\n", line.toRawUTF8());
}

/** "sha256: HEX  NAME", or why there is none. */
void printChecksum (const juce::File& file)
{
    const auto sum = sha256::ofFile (file);
    print (sum.isNotEmpty() ? "sha256: " + sum + "  " + file.getFileName()
                            : "sha256: cannot be read  " + file.getFileName());
}

int check (const juce::File& folder)
{
    package::Package found;
    // Held until the end, so that everything found is printed for a bad package too, with the
    // status as the last line.
    const int status = package::scanPackageFolder (folder, found);

    print ("folder: " + folder.getFullPathName());

    const auto candidates = package::listMainCandidates (folder);
    print ("main candidates: " + (candidates.isEmpty() ? juce::String ("none") : candidates.joinIntoString (", ")));

    // Regions 4 to 6 belong to the DSP images. One of them in any state but absent makes this a
    // DSP package, and that takes precedence over a main image in region 0.
    const bool dspPackage = found.regions[4].state != regionAbsent || found.regions[5].state != regionAbsent
                         || found.regions[6].state != regionAbsent;
    const bool mainPackage = ! dspPackage && found.regions[0].state != regionAbsent;
    print (juce::String ("package: ") + (dspPackage ? "DSP images" : mainPackage ? "main image" : "none"));

    if (mainPackage)
        print ("file: " + found.mainImage.getFileName());

    if (found.fileVersion.isNotEmpty())
        print ("version: " + found.fileVersion);

    if (mainPackage && found.fileVersion.isNotEmpty())
        print ("date code: " + dateCodeText (found.fileDateCode));

    for (int index = 0; index < numRegions; ++index)
    {
        const auto& region = found.regions[(size_t) index];

        if (region.state == regionAbsent)
            continue;

        juce::String line = "region " + juce::String (index) + ": " + regionStateText (region.state);

        // Only a checked region has its target, file and addresses printed. A DSP region in
        // another state still names the file it stands for, so region 5 gives dspImages[1].
        if (region.state == regionChecked)
            line << ", target " << (int) region.targetId << ", " << region.file.getFileName()
                 << " at " << hexText (region.fileOffset, 6) << ", " << hexText (region.size, 6)
                 << " bytes to " << hexText (region.deviceAddress, 6);
        else if (index >= 4)
            line << ", " << package::dspImages[index - 4].fileName;

        print (line);
    }

    // The checksums of the files as they lie in the folder, good or not: a
    // damaged download shows there as a sum that differs from the maker's.
    if (dspPackage)
    {
        for (const auto& dsp : package::dspImages)
            if (folder.getChildFile (dsp.fileName).existsAsFile())
                printChecksum (folder.getChildFile (dsp.fileName));
    }
    else if (found.mainImage.existsAsFile())
    {
        // Hangs on the file rather than on mainPackage, so the sum does not depend on the state of
        // region 0.
        printChecksum (found.mainImage);
    }

    print (status == 0 ? juce::String ("status: ok") : "status: " + hexText (status, 4));
    return status == 0 ? 0 : 1;
}

int write (const juce::String& out, const std::vector<std::uint8_t>& image)
{
    // A relative name is taken from the current folder; getChildFile leaves an absolute path as it
    // is.
    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (out);

    if (! package::writeImage (file, image))
    {
        std::fprintf (stderr, "kvl330-image: cannot write %s\n", file.getFullPathName().toRawUTF8());
        return 1;
    }

    // The sum is of the bytes in memory, not of the file read back.
    print ("sha256: " + sha256::ofBytes (image.data(), image.size()) + "  " + file.getFileName());
    return 0;
}

int makeMain (const ToolLine& line, std::uint32_t seed)
{
    // makeMainImage copies exactly four characters, so the length has to hold before it is called.
    if (line.version.length() != 4 || ! package::isVersionTextValid (line.version))
    {
        std::fputs ("kvl330-image: --version must be digit, '.', digit, digit (e.g. 1.05)\n", stderr);
        return 2;
    }

    // getHexValue64 skips characters that are not hex digits, so "2024-03-15" would also read as
    // 0x20240315. The text is therefore checked below before the value is used.
    const auto dateCode = (std::uint32_t) line.dateCode.getHexValue64();

    if (line.dateCode.length() != 8 || ! line.dateCode.containsOnly ("0123456789abcdefABCDEF")
        || ! package::isDateCodeValid (dateCode))
    {
        std::fputs ("kvl330-image: --date-code must be 8 hex digits within 20 50 12 31 (e.g. 20240315)\n", stderr);
        return 2;
    }

    return write (line.out, package::makeMainImage (line.version, dateCode, seed));
}

int makeDsp (const ToolLine& line, std::uint32_t seed)
{
    // The position in this list is the dspIndex given to makeDspImage, so the order must stay as
    // it is. The match is case-sensitive: "Prog" gets the usage.
    const juce::StringArray kinds { "prog", "data", "cymbal" };
    if (! kinds.contains (line.kind))
        return usage();

    return write (line.out, package::makeDspImage (kinds.indexOf (line.kind), seed));
}
}

int main (int argc, char** argv)
{
    confineDllSearchToSystem32();

    // Help only as the first word, as "help" too.
    if (argc > 1 && std::string (argv[1]) == "help")
        return help();

    // Declared before the parser, which refers to it, and so destroyed after it.
    ToolLine line;
    const auto app = makeParser (line);
    try
    {
        // CLI11's parse of a vector takes the words from the back, so they are stored in reverse
        // and words.back() is the first one typed.
        std::vector<std::string> words;
        for (int i = argc; --i >= 1;)
            words.push_back (argv[i]);
        // The first word must be a command or a help flag; a line that opens with another option
        // gets the usage.
        if (words.empty() || (words.back() != "--help" && words.back() != "-h" && words.back().rfind ("-", 0) == 0))
            return usage();
        app->parse (words);
    }
    catch (const CLI::ParseError&)
    {
        return usage();
    }

    // Looked at only after a successful parse, so "--help nonsense" has already ended in the
    // usage.
    if (line.help)
        return help();

    const auto seedText = juce::String (line.seed);
    // Refuses "-1" and "0x10". The default "1" passes, so this does not get in the way of check,
    // which has no --seed.
    if (! seedText.containsOnly ("0123456789"))
        return usage();
    // Only the low 32 bits are kept: 4294967297 gives the same image as 1.
    const auto seed = (std::uint32_t) seedText.getLargeIntValue();

    if (app->got_subcommand ("check"))
    {
        // With "check a b", a is already in dir and b is left over, so the two together show that
        // more than one folder was given.
        for (const auto& word : app->get_subcommand ("check")->remaining())
            line.dir.push_back (word);
        if (line.dir.size() > 1)
            return usage();
        return check (line.dir.empty() ? juce::File::getCurrentWorkingDirectory()
                                       : juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (line.dir.front().c_str())));
    }
    if (app->got_subcommand ("make-main"))
        return makeMain (line, seed);
    if (app->got_subcommand ("make-dsp"))
        return makeDsp (line, seed);
    // The parser accepts a line without a command, so that case needs an answer here.
    return usage();
}
