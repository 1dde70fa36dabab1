/*
 * Turns a set of systems with ordering constraints into one fixed sequence and runs it against a
 * World. Adding only appends nodes and marks the order stale; the next run sorts again before
 * anything executes. A run makes two passes over the same sequence: systems execute first, then
 * the work they and their conditions deferred is applied. The sequence stores indices into nodes_,
 * so nodes must not be reordered without a rebuild.
 */
#include "engine/app/schedule.hpp"

#include <algorithm>
#include <queue>

namespace engine {

namespace {

// The function address decides when the reference has one, otherwise the label. Several nodes may
// share a label, so one reference can match many systems.
bool names(const detail::SystemNode& n, const SystemRef& r) {
    if (r.function != 0) {
        return n.function == r.function;
    }
    return std::find(n.labels.begin(), n.labels.end(), r.label) != n.labels.end();
}

}  // namespace

void Schedule::add(SystemConfigs configs) {
    for (auto& n : configs.nodes()) {
        nodes_.push_back(std::move(n));
    }
    dirty_ = true;
}

void Schedule::build() {
    const std::size_t n = nodes_.size();
    std::vector<std::vector<std::size_t>> next(n);
    std::vector<std::size_t> indegree(n, 0);
    // The same pair may be linked twice; each copy is counted here and subtracted again during the
    // sort, so duplicates balance out.
    auto edge = [&](std::size_t from, std::size_t to) {
        next[from].push_back(to);
        ++indegree[to];
    };
    for (std::size_t i = 0; i < n; ++i) {
        const auto& node = nodes_[i];
        for (std::size_t j = 0; j < n; ++j) {
            if (i == j) {
                continue;
            }
            const auto& other = nodes_[j];
            // A name whose system is absent (a plugin not added) simply adds no edge.
            for (const auto& r : node.after) {
                if (names(other, r)) {
                    edge(j, i);
                }
            }
            for (const auto& r : node.before) {
                if (names(other, r)) {
                    edge(i, j);
                }
            }
            // Chain links compare system objects, so a function registered twice is still ordered
            // correctly.
            for (const System* s : node.after_nodes) {
                if (other.system.get() == s) {
                    edge(j, i);
                }
            }
        }
    }

    // Kahn's algorithm, always taking the earliest registered ready system.
    std::priority_queue<std::size_t, std::vector<std::size_t>, std::greater<>> ready;
    for (std::size_t i = 0; i < n; ++i) {
        if (indegree[i] == 0) {
            ready.push(i);
        }
    }
    std::vector<std::size_t> order;
    order.reserve(n);
    // Example: of systems 0, 1 and 2, system 0 comes after 2. Ready starts as 1 and 2, and the
    // order becomes 1, 2, 0.
    while (!ready.empty()) {
        const std::size_t i = ready.top();
        ready.pop();
        order.push_back(i);
        for (std::size_t j : next[i]) {
            if (--indegree[j] == 0) {
                ready.push(j);
            }
        }
    }
    // Nodes left over lie on a cycle or behind one, so each has a stuck predecessor and prev[cur]
    // is never empty below.
    if (order.size() != n) {
        // Walk backwards along unresolved edges from a stuck node until a node repeats.
        std::vector<std::vector<std::size_t>> prev(n);
        for (std::size_t i = 0; i < n; ++i) {
            for (std::size_t j : next[i]) {
                if (indegree[j] != 0 && indegree[i] != 0) {
                    prev[j].push_back(i);
                }
            }
        }
        std::size_t cur = 0;
        while (indegree[cur] == 0) {
            ++cur;
        }
        std::vector<std::size_t> path;
        std::vector<int> seen_at(n, -1);
        while (seen_at[cur] < 0) {
            seen_at[cur] = static_cast<int>(path.size());
            path.push_back(cur);
            cur = prev[cur].front();
        }
        // Drops the lead-in to the cycle. Path 4, 2, 3 returning to 2 keeps 2, 3, reversed into
        // running order: 3 -> 2 -> 3.
        std::vector<std::size_t> cycle(path.begin() + seen_at[cur], path.end());
        std::reverse(cycle.begin(), cycle.end());
        std::string text = "system order cycle in schedule " + name_ + ": ";
        for (std::size_t i : cycle) {
            text += nodes_[i].system->meta().describe() + " -> ";
        }
        text += nodes_[cycle.front()].system->meta().describe();
        throw ScheduleError(text);
    }
    order_ = std::move(order);
    dirty_ = false;
}

void Schedule::run(World& world) {
    if (dirty_) {
        build();
    }
    // Conditions cache their answer under this number, so it must differ between runs.
    const std::uint64_t serial = world.increment_change_tick();
    for (std::size_t i : order_) {
        auto& node = nodes_[i];
        bool go = true;
        for (const auto& c : node.conditions) {
            if (!c.evaluate(world, serial)) {
                go = false;
                break;
            }
        }
        if (!go) {
            continue;
        }
        node.system->run(world);
        if (node.flush_after) {
            node.system->apply_deferred(world);
        }
    }
    // Everything else a frame's systems deferred takes effect now, in system order.
    for (std::size_t i : order_) {
        // Skipped systems are visited too, because their conditions may have deferred work.
        for (const auto& c : nodes_[i].conditions) {
            c.apply_deferred(world);
        }
        nodes_[i].system->apply_deferred(world);
    }
    world.maintain_storages();
}

}  // namespace engine
