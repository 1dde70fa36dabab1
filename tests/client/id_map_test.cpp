// IdMap, the client's index from server ids to values: it must agree with a plain map through
// any mix of insertions, removals and clears, also where ids share a home slot and after
// tombstones and growth.
#include "client/id_map.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <vector>

namespace {

using client::IdMap;

// The map's content checked against the model, for every id that was ever used.
void expect_same(IdMap<std::uint64_t, int>& map, const std::map<std::uint64_t, int>& model,
                 const std::vector<std::uint64_t>& ids) {
    ASSERT_EQ(map.size(), model.size());
    for (const std::uint64_t id : ids) {
        const auto it = model.find(id);
        const int* found = map.find(id);
        if (it == model.end()) {
            EXPECT_EQ(found, nullptr) << "id " << id;
        } else {
            ASSERT_NE(found, nullptr) << "id " << id;
            EXPECT_EQ(*found, it->second) << "id " << id;
        }
    }
}

// Ids as the server hands them out (small counters, spread account ids, the extremes) and ids
// 2^32 apart, which the hash sends to one home slot.
std::vector<std::uint64_t> id_pool() {
    std::vector<std::uint64_t> ids{0, 1, 2, 3, UINT64_MAX, UINT64_MAX - 1};
    for (std::uint64_t i = 0; i < 40; ++i) {
        ids.push_back(1000003ULL * (i + 7));
        ids.push_back((i + 1) << 32);
        ids.push_back(100 + i);
    }
    return ids;
}

TEST(IdMap, AgreesWithAPlainMapThroughInsertsErasesAndClears) {
    const std::vector<std::uint64_t> ids = id_pool();
    IdMap<std::uint64_t, int> map;
    std::map<std::uint64_t, int> model;
    std::mt19937 random(7);
    std::uniform_int_distribution<std::size_t> pick(0, ids.size() - 1);
    std::uniform_int_distribution<int> action(0, 99);
    for (int step = 0; step < 20000; ++step) {
        const std::uint64_t id = ids[pick(random)];
        const int a = action(random);
        if (a < 60) {
            const int& got = map.try_emplace(id, step);
            const int want = model.try_emplace(id, step).first->second;
            ASSERT_EQ(got, want) << "step " << step;
        } else if (a < 98) {
            ASSERT_EQ(map.erase(id), model.erase(id) == 1) << "step " << step;
        } else {
            map.clear();
            model.clear();
        }
        if (step % 500 == 0) {
            expect_same(map, model, ids);
        }
    }
    expect_same(map, model, ids);
}

TEST(IdMap, TryEmplaceKeepsTheValueAlreadyThere) {
    IdMap<std::uint32_t, std::vector<int>> map;
    map.try_emplace(5).push_back(1);
    map.try_emplace(5, {9, 9}).push_back(2);
    ASSERT_NE(map.find(5), nullptr);
    EXPECT_EQ(*map.find(5), (std::vector<int>{1, 2}));
    EXPECT_EQ(map.size(), 1U);
}

TEST(IdMap, ClearForgetsEverythingAndTheMapServesAgain) {
    IdMap<std::uint32_t, int> map;
    for (int round = 0; round < 3; ++round) {
        for (std::uint32_t id = 0; id < 1000; ++id) {
            map.try_emplace(id * 7919U, round);
        }
        EXPECT_EQ(map.size(), 1000U);
        EXPECT_EQ(*map.find(7919U * 999U), round);
        map.clear();
        EXPECT_TRUE(map.empty());
        EXPECT_FALSE(map.contains(7919U * 999U));
        EXPECT_FALSE(map.contains(0));
    }
}

TEST(IdMap, AnErasedIdCanComeBackAndItsNeighboursStayFound) {
    // Three ids on one home slot: erasing the first must not hide the ones probed past it.
    IdMap<std::uint64_t, int> map;
    const std::uint64_t a = 1ULL << 32;
    const std::uint64_t b = 2ULL << 32;
    const std::uint64_t c = 3ULL << 32;
    map.try_emplace(a, 1);
    map.try_emplace(b, 2);
    map.try_emplace(c, 3);
    EXPECT_TRUE(map.erase(a));
    EXPECT_FALSE(map.erase(a));
    EXPECT_FALSE(map.contains(a));
    EXPECT_EQ(*map.find(b), 2);
    EXPECT_EQ(*map.find(c), 3);
    map.try_emplace(a, 4);
    EXPECT_EQ(*map.find(a), 4);
    EXPECT_EQ(map.size(), 3U);
}

}  // namespace
