// The plug-in library shows the host nothing but its entry point: the symbols that its
// dynamic symbol table defines, read from the ELF file itself.
#include <elf.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace {

// Names of the symbols that the library's dynamic symbol table defines with global or weak
// binding (64-bit ELF, as built here); an empty set with a failure when the file is not one.
std::set<std::string> DefinedDynamicSymbols(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<char> file((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
  std::set<std::string> names;
  Elf64_Ehdr eh;
  if (file.size() < sizeof eh || std::memcmp(file.data(), ELFMAG, SELFMAG) != 0 ||
      file[EI_CLASS] != ELFCLASS64) {
    ADD_FAILURE() << path << " is no 64-bit ELF file";
    return names;
  }
  std::memcpy(&eh, file.data(), sizeof eh);
  const auto section = [&](size_t i) {
    Elf64_Shdr sh{};
    const size_t at = eh.e_shoff + i * eh.e_shentsize;
    if (i < eh.e_shnum && at + sizeof sh <= file.size()) std::memcpy(&sh, file.data() + at, sizeof sh);
    return sh;
  };
  for (size_t i = 0; i < eh.e_shnum; ++i) {
    const Elf64_Shdr symtab = section(i);
    if (symtab.sh_type != SHT_DYNSYM) continue;
    const Elf64_Shdr strtab = section(symtab.sh_link);
    for (size_t at = symtab.sh_offset; at + sizeof(Elf64_Sym) <= symtab.sh_offset + symtab.sh_size &&
                                       at + sizeof(Elf64_Sym) <= file.size();
         at += sizeof(Elf64_Sym)) {
      Elf64_Sym sym;
      std::memcpy(&sym, file.data() + at, sizeof sym);
      const int binding = ELF64_ST_BIND(sym.st_info);
      if (sym.st_shndx == SHN_UNDEF || (binding != STB_GLOBAL && binding != STB_WEAK)) continue;
      const size_t name = strtab.sh_offset + sym.st_name;
      if (name < file.size()) names.insert(std::string(file.data() + name));
    }
  }
  return names;
}

TEST(Exports, OnlyTheEntryPointIsExported) {
  EXPECT_EQ(DefinedDynamicSymbols(BARCODEPLUGIN_PATH), std::set<std::string>{"VuskPluginMain"});
}

}  // namespace
