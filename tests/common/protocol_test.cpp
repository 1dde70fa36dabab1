// Exact bytes of messages and records, a round trip of every message variant, and the debug form.

#include "common/protocol.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "support.hpp"

namespace common {
namespace {

using test::hex;
using test::to_hex;
namespace cm = client_msg;
namespace sm = server_msg;

// Pins the wire format and the debug text of the protocol from several sides. Byte tables fix the
// encoding of single values, and the sample builders feed one message per variant alternative
// through encode, decode and comparison, then through every truncation. Error tables fix the exact
// refusal texts, and the last tests fix the debug form and its redaction. The sample lists must
// stay in tag order, and one error test patches a sample character at fixed offsets, so changing a
// record or a sample can break tests further down.
struct ByteCase {
    const char* what;
    Bytes encoded;
    const char* expected;
};

// Every byte string the protocol documents, encoded from our types.
TEST(WireBytes, EncodingsMatchTheDocumentedBytes) {
    // Setting a slot on an empty record appends one entry, so the SetAbilityTalents row ends with
    // count 1, slot 1 and id 1.
    AbilityTalents talents_mixed;
    talents_mixed.set(AbilitySlot::Active1, 1);
    // Numbers are little-endian and of fixed width: Attack with 0x01020304 is the tag 0C 00 00 00
    // followed by 04 03 02 01. Texts and lists start with an 8-byte count, variants and
    // enumerations with a 4-byte index, and an optional with one byte that is 0 or 1. Fields
    // follow each other without padding, so the empty WorldState takes 1 + 8 + 3 * 8 = 33 bytes.
    const ByteCase cases[] = {
        {"text abc", encode(std::string("abc")), "03 00 00 00 00 00 00 00 61 62 63"},
        {"absent optional u32", encode(std::optional<std::uint32_t>{}), "00"},
        {"present optional u32 7", encode(std::optional<std::uint32_t>{7}), "01 07 00 00 00"},
        {"zone Inn", encode(ZoneId{zone::Inn{}}), "00 00 00 00"},
        {"zone World 3", encode(ZoneId{zone::World{3}}), "01 00 00 00 03"},
        {"PlayerColor", encode(PlayerColor{1, 2, 3}), "01 02 03"},
        {"empty inventory", encode(std::vector<ItemSlot>{}), "00 00 00 00 00 00 00 00"},
        {"Portal tile to world 2", encode(InnTileKind{tile::Portal{2}}), "04 00 00 00 02"},
        {"Wall tile", encode(InnTileKind{tile::Wall{}}), "02 00 00 00"},
        {"empty WorldState", encode(WorldState{6, 0x0102, {}, {}, {}}),
         "06 02 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
         "00 00 00 00"},
        {"AreaDamage without hits", encode(AbilityEffect{effect::AreaDamage{}}),
         "03 00 00 00 00 00 00 00 00 00 00 00"},
        {"default talents", encode(AbilityTalents::default_for(CharacterClass::Mage)),
         "03 00 00 00 00 00 00 00 00 00 00 00 00 01 00 00 00 00 02 00 00 00 00"},
        {"Handshake", encode(ClientMsg{cm::Handshake{}}), "00 00 00 00 0E"},
        {"RequestLoginOtp", encode(ClientMsg{cm::RequestLoginOtp{"a@b"}}),
         "01 00 00 00 03 00 00 00 00 00 00 00 61 40 62"},
        {"RequestRegisterOtp puts the user name first",
         encode(ClientMsg{cm::RequestRegisterOtp{"u", "e"}}),
         "02 00 00 00 01 00 00 00 00 00 00 00 75 01 00 00 00 00 00 00 00 65"},
        {"SubmitOtp puts the address first", encode(ClientMsg{cm::SubmitOtp{"e", "123456"}}),
         "03 00 00 00 01 00 00 00 00 00 00 00 65 06 00 00 00 00 00 00 00 31 32 33 34 35 36"},
        {"RequestCharacterList", encode(ClientMsg{cm::RequestCharacterList{}}), "05 00 00 00"},
        {"CreateCharacter, empty talents",
         encode(ClientMsg{cm::CreateCharacter{"Zo", CharacterClass::Paladin, Gender::Female,
                                              PlayerColor{9, 8, 7}, AbilityTalents{}}}),
         "06 00 00 00 02 00 00 00 00 00 00 00 5A 6F 03 00 00 00 01 00 00 00 09 08 07 "
         "00 00 00 00 00 00 00 00"},
        {"SelectCharacter", encode(ClientMsg{cm::SelectCharacter{0x0807060504030201}}),
         "07 00 00 00 01 02 03 04 05 06 07 08"},
        {"Connect", encode(ClientMsg{cm::Connect{6}}), "08 00 00 00 06"},
        {"Move", encode(ClientMsg{cm::Move{1.0f, -1.0f, 0.5f}}),
         "09 00 00 00 00 00 80 3F 00 00 80 BF 00 00 00 3F"},
        {"Rotate", encode(ClientMsg{cm::Rotate{15.0f}}), "0A 00 00 00 00 00 70 41"},
        {"Reserved", encode(ClientMsg{cm::Reserved{}}), "0B 00 00 00"},
        {"Attack", encode(ClientMsg{cm::Attack{0x01020304}}), "0C 00 00 00 04 03 02 01"},
        {"LeaveWorld", encode(ClientMsg{cm::LeaveWorld{}}), "0D 00 00 00"},
        {"ReturnToCharacterSelect", encode(ClientMsg{cm::ReturnToCharacterSelect{}}),
         "0E 00 00 00"},
        {"RespawnChoice CharacterSelect",
         encode(ClientMsg{cm::RespawnChoice{RespawnDestination::CharacterSelect}}),
         "0F 00 00 00 01 00 00 00"},
        {"Ping", encode(ClientMsg{cm::Ping{0}}), "10 00 00 00 00 00 00 00 00 00 00 00"},
        {"UseAbility1 without target", encode(ClientMsg{cm::UseAbility1{}}), "11 00 00 00 00"},
        {"UseAbility1 with target 7", encode(ClientMsg{cm::UseAbility1{7}}),
         "11 00 00 00 01 07 00 00 00"},
        {"UseAbility2 with nothing", encode(ClientMsg{cm::UseAbility2{}}), "12 00 00 00 00 00"},
        {"UseAbility2 with a position only",
         encode(ClientMsg{cm::UseAbility2{std::nullopt, std::pair{2.0f, -2.0f}}}),
         "12 00 00 00 00 01 00 00 00 40 00 00 00 C0"},
        {"UseAbility2 with target and position",
         encode(ClientMsg{cm::UseAbility2{3, std::pair{0.0f, 1.0f}}}),
         "12 00 00 00 01 03 00 00 00 01 00 00 00 00 00 00 80 3F"},
        {"SetAbilityTalents", encode(ClientMsg{cm::SetAbilityTalents{talents_mixed}}),
         "13 00 00 00 01 00 00 00 00 00 00 00 01 00 00 00 01"},
    };
    for (const auto& c : cases) {
        // The expected text is parsed and formatted again, so its spacing does not matter and a
        // mismatch is shown as hex on both sides.
        EXPECT_EQ(to_hex(c.encoded), to_hex(hex(c.expected))) << c.what;
    }
}

TEST(WireBytes, CreateCharacterWithDefaultTalentsCarriesThreeEntries) {
    const cm::CreateCharacter create{"Ayla",
                                     CharacterClass::Mage,
                                     Gender::Male,
                                     {},
                                     AbilityTalents::default_for(CharacterClass::Mage)};
    const Bytes bytes = encode(ClientMsg{create});
    // The 31 fixed bytes are the tag (4), the name length (8), class (4), gender (4), colour (3)
    // and the talent count (8). Then come the 4 letters of the name and three talent entries of 5
    // bytes each, a 4-byte slot and a 1-byte id, 50 in all.
    EXPECT_EQ(bytes.size(), 31u + 4u + 3u * 5u);
}

// The documented server byte strings decode to the values they name.
TEST(WireBytes, ServerBytesDecodeToTheDocumentedValues) {
    struct Case {
        const char* what;
        const char* bytes;
        ServerMsg expected;
    };
    // Decoding stops once the message is complete. In the last row HandshakeOk uses five bytes and
    // the three FF bytes stay unread, which is also why the fuzz check compares only as many bytes
    // as the new encoding holds.
    const Case cases[] = {
        {"HandshakeOk 14", "00 00 00 00 0E", sm::HandshakeOk{14}},
        {"VersionMismatch 14", "01 00 00 00 0E", sm::VersionMismatch{14}},
        {"DespawnDummy", "0E 00 00 00 05 00 00 00", sm::DespawnDummy{5}},
        {"empty CharacterList", "05 00 00 00 00 00 00 00 00 00 00 00", sm::CharacterList{}},
        {"Error 65535 with empty message", "17 00 00 00 FF FF 00 00 00 00 00 00 00 00",
         sm::Error{65535, ""}},
        {"extra bytes after the message are ignored", "00 00 00 00 0E FF FF FF",
         sm::HandshakeOk{14}},
    };
    for (const auto& c : cases) {
        const auto got = decode<ServerMsg>(hex(c.bytes));
        // The assertion has to come before the comparison, since a failed result holds no message
        // to dereference.
        ASSERT_TRUE(got.ok()) << c.what << ": " << got.error();
        EXPECT_EQ(*got, c.expected) << c.what;
    }
}

// A filled value of every alternative, with texts, lists, options and nested variants.
Character sample_character() {
    // The test of bad enumerations patches the encoding of this value by offset. It relies on the
    // name having four letters and on the zone being a World, so changing either means changing
    // those offsets too.
    Character c;
    c.id = 42;
    c.name = "Ayla";
    c.discriminator = 7;
    c.character_class = CharacterClass::Archer;
    c.gender = Gender::Female;
    c.color = {10, 20, 30};
    c.ability_talents = AbilityTalents::default_for(CharacterClass::Archer);
    // The entry is rewritten in place, so the record still has three entries but differs from the
    // defaults.
    c.ability_talents.set(AbilitySlot::Active2, 1);
    c.stats = {90, 100, 10, 5, 4.0f};
    c.inventory = {{0, 1001, 3}, {5, 77, 1}};
    c.x = 512.5f;
    c.y = -3.25f;
    c.zone = zone::World{3};
    c.progress = {123456789, 12, 3};
    return c;
}

// The name holds a two-byte UTF-8 character, so its five characters take six bytes and a length
// counted in characters would not survive the round trip.
PlayerSnapshot sample_player(std::uint64_t id) {
    return {id, "P\xC3\xA9ter", 1.5f, 2.5f, 80, 100, {1, 2, 3}, CharacterClass::Mage, Gender::Male};
}

InnLayout sample_layout() {
    InnLayout l;
    l.seed = 99;
    l.width = 3;
    l.height = 3;
    // Nine tiles fill the 3 by 3 layout, one of each kind in index order, so a single InnSnapshot
    // covers every tile alternative. Portal is the one given a value of its own.
    l.tiles = {tile::Void{},       tile::Floor{}, tile::Wall{},    tile::Door{}, tile::Portal{4},
               tile::Decoration{}, tile::Spawn{}, tile::Counter{}, tile::Chest{}};
    l.spawn_px = 10;
    l.spawn_py = 20;
    l.enemy_px = 30;
    l.enemy_py = 40;
    return l;
}

// Holds one message per alternative of ServerMsg, in the order of the tags. The round trip test
// checks both the count and the order, so a new alternative needs its sample at the matching
// place.
std::vector<ServerMsg> every_server_msg() {
    WorldState world{2, 777, {sample_player(1), sample_player(2)}, {}, {{1, 2, 3}}};
    // The five entries cover all five behaviors and the three mob kinds, which puts each nested
    // variant inside a WorldSnapshot. They are filled in separately because the initializer above
    // leaves this list empty.
    world.dummies = {
        {1, MobKind::TargetDummy, 1, 2, 3, 4, behavior::Idle{}},
        {2, MobKind::TrainingDummy, 1, 2, 3, 4, behavior::MovingTo{5, 6}},
        {3, MobKind::Bat, 1, 2, 3, 4, behavior::Melee{9}},
        {4, MobKind::Bat, 1, 2, 3, 4, behavior::Casting{9, 0.5f}},
        {5, MobKind::Bat, 1, 2, 0, 4, behavior::Dead{}},
    };
    return {
        sm::HandshakeOk{14},
        sm::VersionMismatch{13},
        sm::OtpSent{"a@b.c"},
        sm::LoginOk{"tok", 5, "user"},
        sm::AuthError{"bad code"},
        sm::CharacterList{{sample_character(), sample_character()}},
        sm::CharacterCreated{sample_character()},
        sm::AbilityTalentsUpdated{AbilityTalents::default_for(CharacterClass::Warrior)},
        sm::InnSnapshot{sample_layout(), 832, 576},
        sm::InnRoster{{sample_player(3)}},
        sm::MovementRejected{"blocked", 1, 2},
        sm::WorldSnapshot{world},
        sm::DeltaUpdate{{delta::PlayerMoved{1, 2, 3}, delta::PlayerJoined{sample_player(4)},
                         delta::PlayerLeft{5}, delta::DummyMoved{6, 7, 8}}},
        sm::SpawnDummy{1, MobKind::Bat, 3, 4, 50, 60},
        sm::DespawnDummy{1},
        sm::Damage{1, 20, -5},
        sm::DummyRespawn{1, 100},
        sm::PlayerDamaged{5, 10, 70, 100, "Bat"},
        sm::PlayerDied{5, "Bat"},
        sm::Pong{1000, 0},
        sm::XpGained{50, 1050, 3, true, 12, 7, 130},
        sm::AbilityCastResult{AbilityKey::Ability2, effect::AreaDamage{{{1, 10, 90}, {2, 11, 0}}}},
        sm::AbilityRejected{AbilityKey::Ability1, "on cooldown", 2500},
        sm::Error{404, "no such world"},
        sm::PlayerTeleported{5, 100, 200, 350},
        sm::ZoneTransfer{"127.0.0.1:7001", "resume"},
    };
}

// The client counterpart of the list above, under the same rule of one message per alternative in
// tag order. Resume has no row in the byte table, so its encoding is exercised only from here.
std::vector<ClientMsg> every_client_msg() {
    return {
        cm::Handshake{},
        cm::RequestLoginOtp{"a@b.c"},
        cm::RequestRegisterOtp{"user", "a@b.c"},
        cm::SubmitOtp{"a@b.c", "123456"},
        cm::Resume{"tok"},
        cm::RequestCharacterList{},
        cm::CreateCharacter{"Zo",
                            CharacterClass::Warrior,
                            Gender::Female,
                            {1, 2, 3},
                            AbilityTalents::default_for(CharacterClass::Warrior)},
        cm::SelectCharacter{42},
        cm::Connect{3},
        cm::Move{0.6f, 0.8f, 0.016f},
        cm::Rotate{-15},
        cm::Reserved{},
        cm::Attack{9},
        cm::LeaveWorld{},
        cm::ReturnToCharacterSelect{},
        cm::RespawnChoice{RespawnDestination::Inn},
        cm::Ping{0},
        cm::UseAbility1{3},
        cm::UseAbility2{std::nullopt, std::pair{1.0f, 2.0f}},
        cm::SetAbilityTalents{AbilityTalents{{{AbilitySlot::Active2, 1}}}},
    };
}

TEST(RoundTrip, EveryServerMessageVariant) {
    const auto msgs = every_server_msg();
    // Adding an alternative without a sample fails here, so a new message cannot go untested
    // unnoticed.
    ASSERT_EQ(msgs.size(), std::variant_size_v<ServerMsg>);
    for (std::size_t i = 0; i < msgs.size(); ++i) {
        ASSERT_EQ(msgs[i].index(), i) << "sample list is in tag order";
        const Bytes bytes = encode(msgs[i]);
        // encoded_size must agree with what encode really writes, including for nested lists and
        // options.
        EXPECT_EQ(bytes.size(), encoded_size(msgs[i]));
        // The tag is a little-endian 32-bit number and there are fewer than 256 alternatives, so
        // its first byte alone equals the index.
        EXPECT_EQ(bytes[0], i) << "tag of " << variant_name(msgs[i]);
        const auto back = decode<ServerMsg>(bytes);
        ASSERT_TRUE(back.ok()) << variant_name(msgs[i]) << ": " << back.error();
        EXPECT_EQ(*back, msgs[i]) << variant_name(msgs[i]);
    }
}

// Follows the same steps as the server test, without the check of encoded_size.
TEST(RoundTrip, EveryClientMessageVariant) {
    const auto msgs = every_client_msg();
    ASSERT_EQ(msgs.size(), std::variant_size_v<ClientMsg>);
    for (std::size_t i = 0; i < msgs.size(); ++i) {
        ASSERT_EQ(msgs[i].index(), i) << "sample list is in tag order";
        const Bytes bytes = encode(msgs[i]);
        EXPECT_EQ(bytes[0], i) << "tag of " << variant_name(msgs[i]);
        const auto back = decode<ClientMsg>(bytes);
        ASSERT_TRUE(back.ok()) << variant_name(msgs[i]) << ": " << back.error();
        EXPECT_EQ(*back, msgs[i]) << variant_name(msgs[i]);
    }
}

// Every strict prefix of every encoded message must fail, never yield a shorter value.
TEST(RoundTrip, EveryTruncationOfEveryServerMessageFails) {
    for (const auto& msg : every_server_msg()) {
        const Bytes bytes = encode(msg);
        // The loop starts at 0, so empty input is covered, and stops before the full length. For
        // DespawnDummy, which takes eight bytes, it tries cuts of 0 to 7. A list whose count were
        // trusted without checking the bytes behind it would show up here.
        for (std::size_t n = 0; n < bytes.size(); ++n) {
            const auto got = decode<ServerMsg>(std::span(bytes.data(), n));
            EXPECT_FALSE(got.ok()) << variant_name(msg) << " cut to " << n << " bytes";
        }
    }
}

// The Handshake row of the byte table expects 0E, which is 14, from a default-made message, so a
// new protocol version has to be changed there as well.
TEST(ProtocolVersion, IsFourteen) { EXPECT_EQ(PROTOCOL_VERSION, 14); }

// The message is compared in full, so rewording an error breaks these rows even when the refusal
// itself is still right.
struct DecodeErrorCase {
    const char* what;
    const char* bytes;
    const char* message;
};

// T selects which type the bytes are decoded as. An input that decodes by mistake ends this helper
// at once and skips the remaining rows of that call, but the calling test goes on.
template <class T>
void expect_decode_errors(const std::vector<DecodeErrorCase>& cases) {
    for (const auto& c : cases) {
        const auto got = decode<T>(hex(c.bytes));
        ASSERT_FALSE(got.ok()) << c.what;
        EXPECT_EQ(got.error(), c.message) << c.what;
    }
}

// Fields are decoded in order and the first bad one decides the message. The XpGained row ends
// right at its bad bool, after 4 + 8 + 8 + 4 bytes, and is still refused for the value and not for
// missing data. SpawnDummy appears both cut off and complete to show that the bytes after the bad
// kind make no difference.
TEST(DecodeErrors, ServerMessages) {
    // Tag 26 is 1A, one past the last server message. A number cut short reports an unexpected end
    // of file, but a text whose length runs past the input, 5 announced with 2 left, gives only
    // the bare prefix "io error: " with nothing after it. In the AuthError row, 61 is valid and FF
    // is not, hence one bad byte from index 1.
    expect_decode_errors<ServerMsg>({
        {"tag 26", "1A 00 00 00",
         "invalid value: integer `26`, expected variant index 0 <= i < 26"},
        {"DespawnDummy cut short", "0E 00 00 00 01 02 03", "io error: unexpected end of file"},
        {"XpGained with leveled_up 2",
         "14 00 00 00 01 00 00 00 00 00 00 00 02 00 00 00 00 00 00 00 03 00 00 00 02",
         "invalid u8 while decoding bool, expected 0 or 1, found 2"},
        {"AbilityRejected with key 2", "16 00 00 00 02 00 00 00",
         "invalid value: integer `2`, expected variant index 0 <= i < 2"},
        {"SpawnDummy with MobKind 3", "0D 00 00 00 01 00 00 00 03 00 00 00",
         "invalid value: integer `3`, expected variant index 0 <= i < 3"},
        {"SpawnDummy with MobKind 3 and all its bytes",
         "0D 00 00 00 01 00 00 00 03 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00",
         "invalid value: integer `3`, expected variant index 0 <= i < 3"},
        {"InnRoster player with gender 2",
         "09 00 00 00 01 00 00 00 00 00 00 00 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
         " 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 01 02 03 00 00 00 00 02 00 00 00",
         "invalid value: integer `2`, expected variant index 0 <= i < 2"},
        {"InnRoster player cut inside its colour",
         "09 00 00 00 01 00 00 00 00 00 00 00"
         " 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
         " 00 00 00 00 00 00 00 00 01 02",
         "io error: unexpected end of file"},
        {"DeltaUpdate with delta index 4", "0C 00 00 00 01 00 00 00 00 00 00 00 04 00 00 00",
         "invalid value: integer `4`, expected variant index 0 <= i < 4"},
        {"AbilityCastResult with effect 5", "15 00 00 00 00 00 00 00 05 00 00 00",
         "invalid value: integer `5`, expected variant index 0 <= i < 5"},
        {"AbilityTalentsUpdated with slot 4", "07 00 00 00 01 00 00 00 00 00 00 00 04 00 00 00 00",
         "invalid value: integer `4`, expected variant index 0 <= i < 4"},
        {"OtpSent whose text runs past the end", "02 00 00 00 05 00 00 00 00 00 00 00 61 62",
         "io error: "},
        {"AuthError with a bad UTF-8 byte", "04 00 00 00 02 00 00 00 00 00 00 00 61 FF",
         "invalid utf-8 sequence of 1 bytes from index 1: string is not valid utf8"},
    });
}

TEST(DecodeErrors, NestedRecords) {
    // A dummy whose behavior index is 5 inside a world snapshot.
    const Bytes dummy_prefix =
        hex("0B 00 00 00 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
            " 01 00 00 00 00 00 00 00"
            " 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
            " 00 00 00 00 05 00 00 00");
    // The bytes are the tag, a 1-byte world, an 8-byte tick, an empty player list and a count of
    // one dummy. That dummy has 24 bytes of fields before its behavior index, so the bad 5 sits at
    // offset 53. The error passes up through the list and the snapshot unchanged.
    const auto got = decode<ServerMsg>(dummy_prefix);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error(), "invalid value: integer `5`, expected variant index 0 <= i < 5");

    // The two rows separate an unknown index, refused by itself, from a known index whose value is
    // missing.
    expect_decode_errors<InnTileKind>({
        {"tile index 9", "09 00 00 00",
         "invalid value: integer `9`, expected variant index 0 <= i < 9"},
        {"Portal tile cut after its index", "04 00 00 00", "io error: unexpected end of file"},
    });
    // Only Inn (0) and World (1) exist, so 2 is the first index out of range.
    expect_decode_errors<ZoneId>({
        {"zone index 2", "02 00 00 00",
         "invalid value: integer `2`, expected variant index 0 <= i < 2"},
    });
}

TEST(DecodeErrors, CharacterEnumerations) {
    Character c = sample_character();
    const Bytes good = encode(c);
    // id(8) + name(8+4) + discriminator(2) puts the class index at offset 22, gender at 26.
    struct Patch {
        std::size_t offset;
        std::uint8_t value;
        const char* message;
    };
    // Each value is the first one past its enumeration, with four classes and two genders.
    // Patching one byte is enough because the indexes are little-endian and their upper bytes are
    // zero.
    const Patch patches[] = {
        {22, 4, "invalid value: integer `4`, expected variant index 0 <= i < 4"},
        {26, 2, "invalid value: integer `2`, expected variant index 0 <= i < 2"},
    };
    for (const auto& p : patches) {
        // Each patch starts from a fresh copy, so the bad class of the first row cannot hide the
        // gender error of the second.
        Bytes bad = good;
        bad[p.offset] = p.value;
        const auto got = decode<Character>(bad);
        ASSERT_FALSE(got.ok()) << p.offset;
        EXPECT_EQ(got.error(), p.message);
    }
    // The zone index sits before the 16 bytes of progress.
    Bytes bad_zone = good;
    // A World zone takes five bytes, a 4-byte index and the 1-byte world number, so its index
    // starts 21 bytes before the end.
    const std::size_t zone_at = good.size() - 16 - 5;
    // The byte must be the index of World, which is 1. If the layout or the sample changes, the
    // test stops here instead of patching some other field.
    ASSERT_EQ(bad_zone[zone_at], 1);
    bad_zone[zone_at] = 2;
    const auto got = decode<Character>(bad_zone);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error(), "invalid value: integer `2`, expected variant index 0 <= i < 2");
}

TEST(DebugForm, NamedFieldsUnnamedValuesAndBareVariants) {
    struct Case {
        std::string got;
        const char* expected;
    };
    const Case cases[] = {
        {to_debug_string(ServerMsg{sm::HandshakeOk{14}}), "HandshakeOk { server_version: 14 }"},
        {to_debug_string(Stats{90, 100, 10, 5, 4.0f}),
         "Stats { hp: 90, max_hp: 100, atk: 10, def: 5, spd: 4.0 }"},
        {to_debug_string(ZoneId{zone::World{3}}), "World(3)"},
        {to_debug_string(AbilityTalents{{{AbilitySlot::AutoAttack, 0}}}),
         "AbilityTalents([(AutoAttack, 0)])"},
        {to_debug_string(ZoneId{zone::Inn{}}), "Inn"},
        {to_debug_string(CharacterClass::Mage), "Mage"},
        {to_debug_string(AbilityKey::Ability1), "Ability1"},
        {to_debug_string(ServerMsg{sm::AuthError{"say \"hi\"\\\n\x01"}}),
         R"(AuthError { reason: "say \"hi\"\\\n\u{1}" })"},
        // C1 controls are escaped too; other text beyond ASCII is kept as it is.
        {to_debug_string(ServerMsg{sm::AuthError{"a\xC2\x9B"
                                                 "2J\xC2\x85\xC3\xA9\xC2\xA0"}}),
         "AuthError { reason: \"a\\u{9b}2J\\u{85}\xC3\xA9\xC2\xA0\" }"},
        {to_debug_string(ServerMsg{sm::CharacterList{}}), "CharacterList([])"},
        {to_debug_string(ClientMsg{cm::UseAbility2{3, std::pair{0.5f, 1e20f}}}),
         "UseAbility2 { target_id: Some(3), target_pos: Some((0.5, 1e20)) }"},
        {to_debug_string(ClientMsg{cm::UseAbility1{}}), "UseAbility1 { target_id: None }"},
        {to_debug_string(ServerMsg{sm::XpGained{1, 2, 3, true, -4, 5, 6}}),
         "XpGained { amount: 1, new_xp: 2, new_level: 3, leveled_up: true, new_atk: -4, "
         "new_def: 5, new_max_hp: 6 }"},
        {to_debug_string(ServerMsg{
             sm::AbilityCastResult{AbilityKey::Ability2, effect::AreaDamage{{{1, 10, 90}}}}}),
         "AbilityCastResult { key: Ability2, effect: AreaDamage { hits: [(1, 10, 90)] } }"},
        {to_debug_string(EnemyBehavior{behavior::Idle{}}), "Idle"},
        {to_debug_string(InnTileKind{tile::Portal{2}}), "Portal { world_id: 2 }"},
        {to_debug_string(ClientMsg{cm::Reserved{}}), "Reserved"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.expected);
}

// Output is the shortest text that reads back as the same float, so 0.1f prints as 0.1 and not
// with the digits of its nearest binary value. The sign of negative zero is kept.
TEST(DebugForm, FloatsAreShortestRoundTripWithFractionOrExponent) {
    struct Case {
        float value;
        const char* expected;
    };
    // Whole numbers in plain form get .0, as in 16777216.0, while the exponent form does not, as
    // in 1e16. At the small end 0.0001 is still plain and 1e-5 is not. Infinity and NaN carry
    // neither a fraction nor an exponent.
    const Case cases[] = {
        {4.0f, "4.0"},
        {0.5f, "0.5"},
        {1e20f, "1e20"},
        {-2.0f, "-2.0"},
        {0.1f, "0.1"},
        {0.0f, "0.0"},
        {-0.0f, "-0.0"},
        {123456.0f, "123456.0"},
        {1e-5f, "1e-5"},
        {0.0001f, "0.0001"},
        {1.5e-7f, "1.5e-7"},
        {1e16f, "1e16"},
        {std::numeric_limits<float>::infinity(), "inf"},
        {-std::numeric_limits<float>::infinity(), "-inf"},
        {std::numeric_limits<float>::quiet_NaN(), "NaN"},
        {16777216.0f, "16777216.0"},
    };
    for (const auto& c : cases) EXPECT_EQ(to_debug_string(c.value), c.expected) << c.expected;
}

// Redaction must be asked for through the options; the calls without options at the end still
// print the token. Code that logs messages therefore has to pass the option itself.
TEST(DebugForm, RedactsTokensAndCodesOnlyWhenAsked) {
    const ServerMsg login = sm::LoginOk{"secret-token", 5, "ayla"};
    const ServerMsg transfer = sm::ZoneTransfer{"127.0.0.1:9", "secret-resume"};
    const ClientMsg submit = cm::SubmitOtp{"a@b.c", "123456"};
    const ClientMsg resume = cm::Resume{"secret-token"};
    const DebugOptions redact{.redact_secrets = true};

    // The placeholder stands without quotes, which sets it apart from a text that happens to have
    // the same content. The other fields, here the account and the user name, stay readable.
    EXPECT_EQ(to_debug_string(login, redact),
              R"(LoginOk { token: <redacted>, account_id: 5, username: "ayla" })");
    EXPECT_EQ(to_debug_string(transfer, redact),
              R"(ZoneTransfer { addr: "127.0.0.1:9", resume_token: <redacted> })");
    // The code is hidden here because it is a text; the numeric code of Error below is printed
    // even with the same options.
    EXPECT_EQ(to_debug_string(submit, redact), R"(SubmitOtp { email: "a@b.c", code: <redacted> })");
    EXPECT_EQ(to_debug_string(resume, redact), "Resume { token: <redacted> }");
    // A numeric field named code is no secret.
    EXPECT_EQ(to_debug_string(ServerMsg{sm::Error{7, "x"}}, redact),
              R"(Error { code: 7, message: "x" })");

    EXPECT_EQ(to_debug_string(login),
              R"(LoginOk { token: "secret-token", account_id: 5, username: "ayla" })");
    // Looks only for the token within the output, since the LoginOk check above already fixes the
    // full unredacted form.
    EXPECT_NE(to_debug_string(transfer).find("secret-resume"), std::string::npos);
}

// The name comes from the alternative alone, without fields or values, so default-made messages
// are enough. The round trip tests and the fuzz check use it to say which message failed.
TEST(VariantName, NamesTheMessage) {
    EXPECT_EQ(variant_name(ServerMsg{sm::ZoneTransfer{}}), "ZoneTransfer");
    EXPECT_EQ(variant_name(ClientMsg{cm::Ping{}}), "Ping");
}

}  // namespace
}  // namespace common
