#include "engine/ecs/world.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "engine/ecs/hierarchy.hpp"

#if defined(__GNUG__)
#include <cxxabi.h>
#endif
#if defined(__linux__)
#include <elf.h>
#include <link.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>
#endif

namespace engine {

namespace detail {

std::string demangle(const char* mangled) {
#if defined(__GNUG__)
    int status = 0;
    char* out = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    if (status == 0 && out != nullptr) {
        std::string result(out);
        std::free(out);
        return result;
    }
    std::free(out);
#endif
    return mangled;
}

namespace {

// "ns::run(engine::Res<A>)" -> "ns::run": the parameter list is the last bracketed group.
std::string without_parameters(std::string name) {
    if (name.empty() || name.back() != ')') {
        return name;
    }
    int depth = 0;
    for (std::size_t i = name.size(); i-- > 0;) {
        if (name[i] == ')') {
            ++depth;
        } else if (name[i] == '(' && --depth == 0) {
            return name.substr(0, i);
        }
    }
    return name;
}

}  // namespace

std::string function_name(std::uintptr_t address) {
#if defined(__linux__)
    // Where the executable is loaded (the first object listed); its symbol table holds local
    // functions too, which the dynamic symbols do not.
    std::uintptr_t base = 0;
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* data) {
            *static_cast<std::uintptr_t*>(data) = info->dlpi_addr;
            return 1;
        },
        &base);
    std::ifstream in("/proc/self/exe", std::ios::binary);
    const std::vector<char> file((std::istreambuf_iterator<char>(in)),
                                 std::istreambuf_iterator<char>());
    auto fits = [&](std::uint64_t offset, std::uint64_t size) {
        return offset <= file.size() && size <= file.size() - offset;
    };
    Elf64_Ehdr header;
    if (!fits(0, sizeof header)) {
        return {};
    }
    std::memcpy(&header, file.data(), sizeof header);
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_ident[EI_CLASS] != ELFCLASS64 ||
        !fits(header.e_shoff, std::uint64_t{header.e_shnum} * sizeof(Elf64_Shdr))) {
        return {};
    }
    auto section = [&](std::size_t i) {
        Elf64_Shdr sh;
        std::memcpy(&sh, file.data() + header.e_shoff + i * sizeof(Elf64_Shdr), sizeof sh);
        return sh;
    };
    for (std::size_t i = 0; i < header.e_shnum; ++i) {
        const Elf64_Shdr symtab = section(i);
        if (symtab.sh_type != SHT_SYMTAB || symtab.sh_link >= header.e_shnum ||
            !fits(symtab.sh_offset, symtab.sh_size)) {
            continue;
        }
        const Elf64_Shdr strtab = section(symtab.sh_link);
        if (!fits(strtab.sh_offset, strtab.sh_size)) {
            continue;
        }
        for (std::uint64_t k = 0; k + sizeof(Elf64_Sym) <= symtab.sh_size; k += sizeof(Elf64_Sym)) {
            Elf64_Sym sym;
            std::memcpy(&sym, file.data() + symtab.sh_offset + k, sizeof sym);
            if (ELF64_ST_TYPE(sym.st_info) != STT_FUNC || sym.st_value == 0 ||
                sym.st_name >= strtab.sh_size) {
                continue;
            }
            const std::uintptr_t start = base + sym.st_value;
            if (address < start || address >= start + std::max<std::uint64_t>(sym.st_size, 1)) {
                continue;
            }
            const char* raw = file.data() + strtab.sh_offset + sym.st_name;
            const std::size_t len = strnlen(raw, strtab.sh_size - sym.st_name);
            return without_parameters(demangle(std::string(raw, len).c_str()));
        }
    }
#else
    (void)address;
#endif
    return {};
}

}  // namespace detail

void unreachable_stop(const std::string& message) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", message.c_str());
    std::fflush(stderr);
    std::abort();
}

World::~World() {
    // Resources may hold handles whose destructors look at components; drop them first.
    resources_.clear();
    storages_.clear();
}

void World::missing_resource(const std::string& name) {
    unreachable_stop("missing resource: " + name);
}

Entity World::spawn_empty() {
    std::uint32_t index;
    if (!free_.empty()) {
        index = free_.back();
        free_.pop_back();
    } else {
        index = static_cast<std::uint32_t>(metas_.size());
        metas_.emplace_back();
    }
    EntityMeta& meta = metas_[index];
    meta.alive = true;
    meta.seq = next_seq_++;
    ++live_count_;
    return Entity{index, meta.generation};
}

void World::despawn(Entity e) {
    if (!alive(e)) {
        return;
    }
    remove_parent(e);
    if (const Children* children = get<Children>(e)) {
        const std::vector<Entity> kids = children->entities;
        for (Entity child : kids) {
            remove<Parent>(child);
        }
    }
    for (detail::StorageBase* s : storage_list_) {
        s->remove(e);
    }
    EntityMeta& meta = metas_[e.index];
    meta.alive = false;
    ++meta.generation;
    free_.push_back(e.index);
    --live_count_;
}

void World::collect_descendants(Entity e, std::vector<Entity>& out) const {
    const Children* children = get<Children>(e);
    if (children == nullptr) {
        return;
    }
    for (Entity child : children->entities) {
        out.push_back(child);
        collect_descendants(child, out);
    }
}

void World::despawn_descendants(Entity e) {
    if (!alive(e)) {
        return;
    }
    std::vector<Entity> doomed;
    collect_descendants(e, doomed);
    remove<Children>(e);
    for (Entity d : doomed) {
        // Detach first so no despawn edits a Children list that is itself being dropped.
        remove<Parent>(d);
        remove<Children>(d);
    }
    for (Entity d : doomed) {
        despawn(d);
    }
}

void World::despawn_recursive(Entity e) {
    if (!alive(e)) {
        return;
    }
    despawn_descendants(e);
    despawn(e);
}

void World::remove_parent(Entity child) {
    const Parent* parent = get<Parent>(child);
    if (parent == nullptr) {
        return;
    }
    const Entity p = parent->entity;
    if (Children* siblings = get_mut<Children>(p)) {
        auto& v = siblings->entities;
        v.erase(std::remove(v.begin(), v.end(), child), v.end());
        if (v.empty()) {
            remove<Children>(p);
        }
    }
    remove<Parent>(child);
}

void World::add_child(Entity parent, Entity child) {
    if (!alive(parent) || !alive(child) || parent == child) {
        return;
    }
    // Refuse to hang an entity below its own descendant.
    for (Entity up = parent;;) {
        const Parent* p = get<Parent>(up);
        if (p == nullptr) {
            break;
        }
        if (p->entity == child) {
            return;
        }
        up = p->entity;
    }
    if (const Parent* current = get<Parent>(child);
        current != nullptr && current->entity == parent) {
        return;
    }
    remove_parent(child);
    insert(child, Parent{parent});
    if (Children* children = get_mut<Children>(parent)) {
        children->entities.push_back(child);
    } else {
        insert(parent, Children{{child}});
    }
}

void World::maintain_storages() {
    for (detail::StorageBase* s : storage_list_) {
        s->maintain();
    }
}

}  // namespace engine
