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

#include <cstdio>
#include <cstdlib>

namespace
{
const char* const usageText =
    "usage: kvl330-image check [DIR]\n"
    "       kvl330-image make-main OUT --version X.YY --date-code HHHHHHHH [--seed N]\n"
    "       kvl330-image make-dsp OUT prog|data|cymbal [--seed N]\n"
    "       kvl330-image --help\n";

int usage()
{
    std::fputs (usageText, stderr);
    return 2;
}

int help()
{
    std::fputs (usageText, stdout);
    std::fputs ("\n"
                "check      runs the updater's own check of the update files in DIR (the\n"
                "           current folder by default) and prints what it found, the\n"
                "           SHA-256 of each image file, and last the status the updater\n"
                "           would show (\"status: ok\" or an error ID such as 0x0E03).\n"
                "           Exit code 0 when the package is good.\n"
                "make-main  writes a main image that passes the check.\n"
                "make-dsp   writes a DSP image of the given kind.\n"
                "\n"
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
    const int status = package::scanPackageFolder (folder, found);

    print ("folder: " + folder.getFullPathName());

    const auto candidates = package::listMainCandidates (folder);
    print ("main candidates: " + (candidates.isEmpty() ? juce::String ("none") : candidates.joinIntoString (", ")));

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
        printChecksum (found.mainImage);
    }

    print (status == 0 ? juce::String ("status: ok") : "status: " + hexText (status, 4));
    return status == 0 ? 0 : 1;
}

bool parseSeed (const juce::StringArray& args, int from, std::uint32_t& seed)
{
    for (int i = from; i < args.size(); ++i)
    {
        if (args[i] == "--seed" && i + 1 < args.size() && args[i + 1].containsOnly ("0123456789"))
        {
            seed = (std::uint32_t) args[++i].getLargeIntValue();
            continue;
        }

        if (args[i] == "--version" || args[i] == "--date-code")
        {
            ++i;
            continue;
        }

        return false;
    }

    return true;
}

juce::String optionValue (const juce::StringArray& args, const juce::String& name)
{
    const int at = args.indexOf (name);
    return at >= 0 && at + 1 < args.size() ? args[at + 1] : juce::String();
}

int write (const juce::String& out, const std::vector<std::uint8_t>& image)
{
    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (out);

    if (! package::writeImage (file, image))
    {
        std::fprintf (stderr, "kvl330-image: cannot write %s\n", file.getFullPathName().toRawUTF8());
        return 1;
    }

    print ("sha256: " + sha256::ofBytes (image.data(), image.size()) + "  " + file.getFileName());
    return 0;
}

int makeMain (const juce::StringArray& args)
{
    const auto version = optionValue (args, "--version");
    const auto dateText = optionValue (args, "--date-code");
    std::uint32_t seed = 1;

    if (args.size() < 2 || ! parseSeed (args, 2, seed))
        return usage();

    if (version.length() != 4 || ! package::isVersionTextValid (version))
    {
        std::fputs ("kvl330-image: --version must be digit, '.', digit, digit (e.g. 1.05)\n", stderr);
        return 2;
    }

    const auto dateCode = (std::uint32_t) dateText.getHexValue64();

    if (dateText.length() != 8 || ! dateText.containsOnly ("0123456789abcdefABCDEF")
        || ! package::isDateCodeValid (dateCode))
    {
        std::fputs ("kvl330-image: --date-code must be 8 hex digits within 20 50 12 31 (e.g. 20240315)\n", stderr);
        return 2;
    }

    return write (args[1], package::makeMainImage (version, dateCode, seed));
}

int makeDsp (const juce::StringArray& args)
{
    const juce::StringArray kinds { "prog", "data", "cymbal" };
    std::uint32_t seed = 1;

    if (args.size() < 3 || ! kinds.contains (args[2]) || ! parseSeed (args, 3, seed))
        return usage();

    return write (args[1], package::makeDspImage (kinds.indexOf (args[2]), seed));
}
}

int main (int argc, char** argv)
{
    confineDllSearchToSystem32();
    juce::StringArray args;

    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    if (args.isEmpty())
        return usage();

    if (args[0] == "--help" || args[0] == "-h" || args[0] == "help")
        return help();

    if (args[0] == "check" && args.size() <= 2)
        return check (args.size() == 2 ? juce::File::getCurrentWorkingDirectory().getChildFile (args[1])
                                       : juce::File::getCurrentWorkingDirectory());

    if (args[0] == "make-main")
        return makeMain (args);

    if (args[0] == "make-dsp")
        return makeDsp (args);

    return usage();
}
