// Linux: dladdr names the object that holds the address; its ELF file on
// disk gives the class (32 or 64 bits) and the soname, whose tail after
// ".so." is the library's interface version.
#include "LoadedLibrary.h"

#include <cstring>
#include <fstream>
#include <vector>

#include <dlfcn.h>
#include <elf.h>
#include <limits.h>
#include <stdlib.h>

namespace
{
// False when the file ends before the whole value is read. The stream then stays failed, so later
// reads through it fail too.
template <typename Value>
bool readAt (std::ifstream& in, std::uint64_t offset, Value& value)
{
    in.seekg ((std::streamoff) offset);
    return (bool) in.read (reinterpret_cast<char*> (&value), sizeof (value));
}

/** The DT_SONAME of an ELF file of one class, or empty. Addresses in the
    dynamic section are mapped back to file offsets through the PT_LOAD segments. */
template <typename Ehdr, typename Phdr, typename Dyn>
std::string readSoname (std::ifstream& in)
{
    Ehdr header {};

    // The headers are read below as a packed array of Phdr, so the file's entry size has to equal
    // the struct's. The limit of 256 bounds the allocation whatever the file claims.
    if (! readAt (in, 0, header) || header.e_phentsize != sizeof (Phdr) || header.e_phnum > 256)
        return {};

    std::vector<Phdr> segments (header.e_phnum);

    for (size_t i = 0; i < segments.size(); ++i)
        if (! readAt (in, header.e_phoff + i * sizeof (Phdr), segments[i]))
            return {};

    // A segment at address 0x1000 with file offset 0x400 puts address 0x1080 at 0x480 in the file.
    // An address that no segment backs with file bytes gives -1.
    const auto fileOffsetOf = [&segments] (std::uint64_t address) -> std::int64_t
    {
        for (const auto& s : segments)
            if (s.p_type == PT_LOAD && address >= s.p_vaddr && address < s.p_vaddr + s.p_filesz)
                return (std::int64_t) (address - s.p_vaddr + s.p_offset);
        return -1;
    };

    for (const auto& s : segments)
    {
        if (s.p_type != PT_DYNAMIC)
            continue;

        // The name is stored as an offset into the string table, and the two entries may come in
        // either order, so both are collected before either is used.
        std::uint64_t stringTable = 0, sonameOffset = 0;
        bool hasSoname = false;

        for (std::uint64_t at = 0; at + sizeof (Dyn) <= s.p_filesz; at += sizeof (Dyn))
        {
            Dyn entry {};

            if (! readAt (in, s.p_offset + at, entry) || entry.d_tag == DT_NULL)
                break;

            if (entry.d_tag == DT_STRTAB)
                stringTable = entry.d_un.d_ptr;
            else if (entry.d_tag == DT_SONAME)
            {
                sonameOffset = entry.d_un.d_val;
                hasSoname = true;
            }
        }

        const auto tableOffset = fileOffsetOf (stringTable);

        if (! hasSoname || tableOffset < 0)
            return {};

        std::string name;
        in.seekg ((std::streamoff) (tableOffset + (std::int64_t) sonameOffset));

        // Stops at the terminating zero, the end of the file or 256 characters, so a damaged table
        // cannot make the name grow without bound.
        for (char c; name.size() < 256 && in.get (c) && c != '\0';)
            name += c;

        return name;
    }

    return {};
}
}

// Fills the result step by step: path, then bits, then version. An early return hands back what is
// known so far, with the later fields left at their defaults.
LoadedLibrary describeLoadedLibrary (const void* codeAddress)
{
    LoadedLibrary library;
    Dl_info info {};

    if (codeAddress == nullptr || ::dladdr (codeAddress, &info) == 0 || info.dli_fname == nullptr)
        return library;

    char resolved[PATH_MAX];
    // Follows symbolic links to the real file; if that fails, the name the loader gave is used as
    // it is.
    library.path = ::realpath (info.dli_fname, resolved) != nullptr ? resolved : info.dli_fname;

    std::ifstream in (library.path, std::ios::binary);
    unsigned char ident[EI_NIDENT] {};

    if (! in.read (reinterpret_cast<char*> (ident), sizeof (ident)) || std::memcmp (ident, ELFMAG, SELFMAG) != 0)
        return library;

    std::string soname;

    // The class byte picks the struct layouts, since the header, segment and dynamic entries
    // differ in size between 32 and 64 bits.
    if (ident[EI_CLASS] == ELFCLASS64)
    {
        library.bits = 64;
        soname = readSoname<Elf64_Ehdr, Elf64_Phdr, Elf64_Dyn> (in);
    }
    else if (ident[EI_CLASS] == ELFCLASS32)
    {
        library.bits = 32;
        soname = readSoname<Elf32_Ehdr, Elf32_Phdr, Elf32_Dyn> (in);
    }

    const auto at = soname.find (".so.");

    // The 4 skips ".so." itself: "libasound.so.2" gives "2". With nothing after the dot the
    // version stays unset.
    if (at != std::string::npos && at + 4 < soname.size())
        library.version = soname.substr (at + 4);

    return library;
}
