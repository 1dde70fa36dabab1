#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/ecs/system.hpp"
#include "engine/ecs/type_key.hpp"
#include "engine/ecs/world.hpp"

namespace engine {

// Names a system for before()/after(): the address of its function or a label.
struct SystemRef {
    std::uintptr_t function = 0;
    std::string label;

    SystemRef(const char* l) : label(l) {}             // NOLINT(google-explicit-constructor)
    SystemRef(std::string l) : label(std::move(l)) {}  // NOLINT(google-explicit-constructor)
    template <class R, class... Args>
    SystemRef(R (*f)(Args...))  // NOLINT(google-explicit-constructor)
        : function(reinterpret_cast<std::uintptr_t>(f)) {}
    template <class R, class... Args>
    SystemRef(R (*f)(Args...) noexcept)  // NOLINT(google-explicit-constructor)
        : function(reinterpret_cast<std::uintptr_t>(f)) {}

    friend bool operator==(const SystemRef&, const SystemRef&) = default;
};

// A run condition: a system returning bool. One Condition object shared by several systems (a
// group's condition) is evaluated once per schedule run.
class Condition {
  public:
    // The requires clause keeps copies and moves off it; clang-tidy 14 reads only enable_if.
    // NOLINTBEGIN(bugprone-forwarding-reference-overload)
    template <class F>
    requires(!std::is_same_v<std::remove_cvref_t<F>, Condition>)
        Condition(F&& predicate)  // NOLINT(google-explicit-constructor)
        : shared_(std::make_shared<Shared>(engine::make_system(std::forward<F>(predicate)))) {}
    // NOLINTEND(bugprone-forwarding-reference-overload)

    // True when the predicate holds in this run of the schedule.
    bool evaluate(World& world, std::uint64_t run_serial) const {
        if (shared_->serial != run_serial) {
            shared_->serial = run_serial;
            shared_->answer = shared_->system->run(world);
        }
        return shared_->answer;
    }
    // Applies what the predicate deferred (a predicate may take Commands like any system).
    void apply_deferred(World& world) const { shared_->system->apply_deferred(world); }

  private:
    struct Shared {
        explicit Shared(std::unique_ptr<System> s) : system(std::move(s)) {}
        std::unique_ptr<System> system;
        std::uint64_t serial = 0;
        bool answer = false;
    };
    std::shared_ptr<Shared> shared_;
};

// True while a resource of type T exists.
template <class T>
[[nodiscard]] Condition resource_exists() {
    return Condition([](World& w) { return w.contains_resource<T>(); });
}

namespace detail {

struct SystemNode {
    std::shared_ptr<System> system;
    std::uintptr_t function = 0;
    std::vector<std::string> labels;
    std::vector<Condition> conditions;
    std::vector<SystemRef> before;
    std::vector<SystemRef> after;
    // Direct predecessors within a chain.
    std::vector<const System*> after_nodes;
    // Apply this system's commands right after it runs (chain members).
    bool flush_after = false;
};

}  // namespace detail

// One or more systems with their configuration, ready for App::add_systems.
class SystemConfigs {
  public:
    SystemConfigs() = default;

    // Constrained as Condition's. NOLINTBEGIN(bugprone-forwarding-reference-overload)
    template <class F>
    requires(!std::is_same_v<std::remove_cvref_t<F>, SystemConfigs>)
        SystemConfigs(F&& f) {  // NOLINT(google-explicit-constructor)
        detail::SystemNode node;
        node.function = engine::system_key(f);
        node.system = engine::make_system(std::forward<F>(f));
        nodes_.push_back(std::move(node));
    }
    // NOLINTEND(bugprone-forwarding-reference-overload)

    explicit SystemConfigs(detail::SystemNode node) { nodes_.push_back(std::move(node)); }

    // Every member runs only while the condition holds (evaluated once per schedule run).
    SystemConfigs&& run_if(const Condition& c) && {
        for (auto& n : nodes_) {
            n.conditions.push_back(c);
        }
        return std::move(*this);
    }
    SystemConfigs&& before(const SystemRef& r) && {
        for (auto& n : nodes_) {
            n.before.push_back(r);
        }
        return std::move(*this);
    }
    SystemConfigs&& after(const SystemRef& r) && {
        for (auto& n : nodes_) {
            n.after.push_back(r);
        }
        return std::move(*this);
    }
    // Names every member, for ordering and for messages.
    SystemConfigs&& label(const std::string& l) && {
        for (auto& n : nodes_) {
            n.labels.push_back(l);
            if (nodes_.size() == 1) {
                n.system->set_name(l);
            }
        }
        return std::move(*this);
    }

    template <class... Cs>
    friend SystemConfigs group(Cs&&... members);
    template <class... Cs>
    friend SystemConfigs chain(Cs&&... members);

    [[nodiscard]] std::vector<detail::SystemNode>& nodes() { return nodes_; }

  private:
    void append(SystemConfigs&& other) {
        for (auto& n : other.nodes_) {
            nodes_.push_back(std::move(n));
        }
    }

    std::vector<detail::SystemNode> nodes_;
};

// Wraps one system so it can be configured: system(f).run_if(...).after(g). Messages name such a
// system by its type (a plain function's signature); prefer system<f>() for plain functions.
template <class F>
[[nodiscard]] SystemConfigs system(F&& f) {
    return SystemConfigs(std::forward<F>(f));
}

// A plain function as a system, named in messages by its own name: system<handle_input>(), and
// configured like any other (system<f>().run_if(...).after(g)).
template <auto F>
requires std::is_function_v<std::remove_pointer_t<decltype(F)>>
[[nodiscard]] SystemConfigs system() {
    detail::SystemNode node;
    node.function = engine::system_key(F);
    node.system = engine::make_system<F>();
    return SystemConfigs(std::move(node));
}

// Unordered members under shared configuration.
template <class... Cs>
[[nodiscard]] SystemConfigs group(Cs&&... members) {
    SystemConfigs out;
    (out.append(SystemConfigs(std::forward<Cs>(members))), ...);
    return out;
}

// Members run in the listed order; the deferred commands of each are applied before the next one
// runs. A member skipped by its own condition does not stop the chain.
template <class... Cs>
[[nodiscard]] SystemConfigs chain(Cs&&... members) {
    SystemConfigs out;
    std::vector<std::size_t> bounds;
    auto add = [&](SystemConfigs&& part) {
        bounds.push_back(out.nodes_.size());
        out.append(std::move(part));
    };
    (add(SystemConfigs(std::forward<Cs>(members))), ...);
    bounds.push_back(out.nodes_.size());
    // Each member comes after every node of the previous member.
    for (std::size_t m = 1; m + 1 < bounds.size(); ++m) {
        for (std::size_t i = bounds[m]; i < bounds[m + 1]; ++i) {
            for (std::size_t j = bounds[m - 1]; j < bounds[m]; ++j) {
                out.nodes_[i].after_nodes.push_back(out.nodes_[j].system.get());
            }
        }
    }
    for (auto& n : out.nodes_) {
        n.flush_after = true;
    }
    return out;
}

// chain(system<f>(), system<g>()) for plain functions, each named by its own name.
template <auto... Fs>
requires(sizeof...(Fs) > 0 && (std::is_function_v<std::remove_pointer_t<decltype(Fs)>> && ...))
    [[nodiscard]] SystemConfigs chain() {
    return chain(system<Fs>()...);
}

// A start-up error in the configuration of a schedule (an ordering cycle).
class ScheduleError : public std::logic_error {
  public:
    using std::logic_error::logic_error;
};

// The systems of one schedule, sorted by their ordering constraints when first run (and again
// after additions); ties keep the order of registration.
class Schedule {
  public:
    explicit Schedule(std::string name) : name_(std::move(name)) {}

    void add(SystemConfigs configs);
    // Sorts the systems; throws ScheduleError on a cycle.
    void build();
    void run(World& world);
    [[nodiscard]] std::size_t size() const { return nodes_.size(); }
    [[nodiscard]] const std::string& name() const { return name_; }

  private:
    std::string name_;
    std::vector<detail::SystemNode> nodes_;
    std::vector<std::size_t> order_;
    bool dirty_ = false;
};

}  // namespace engine
