#include "tests/support/ui_probe.hpp"

#include "engine/ecs/hierarchy.hpp"
#include "engine/ui/node.hpp"

namespace support {

std::vector<engine::Entity> children(const engine::World& world, engine::Entity node) {
    const auto* c = world.get<engine::Children>(node);
    return c == nullptr ? std::vector<engine::Entity>{} : c->entities;
}

std::string text_of(const engine::World& world, engine::Entity node) {
    std::string out;
    if (const auto* t = world.get<engine::Text>(node)) {
        for (const auto& s : t->sections) {
            out += s.value;
        }
    }
    return out;
}

std::string label_of(const engine::World& world, engine::Entity node) {
    if (world.has<engine::Text>(node)) {
        return text_of(world, node);
    }
    for (const engine::Entity c : children(world, node)) {
        if (std::string s = label_of(world, c); !s.empty()) {
            return s;
        }
    }
    return {};
}

std::vector<std::string> texts_below(const engine::World& world, engine::Entity node) {
    std::vector<std::string> out;
    if (world.has<engine::Text>(node)) {
        out.push_back(text_of(world, node));
    }
    for (const engine::Entity c : children(world, node)) {
        for (std::string& t : texts_below(world, c)) {
            out.push_back(std::move(t));
        }
    }
    return out;
}

}  // namespace support
