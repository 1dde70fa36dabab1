/*
 * Keeps images in a growing table addressed by handle and cuts atlas grids into cells. Loading a
 * path only records an entry and queues its id; a later pass over the queue reads the files and
 * settles each entry as Loaded or Failed. Images built from memory skip the queue and are settled
 * at once. Entries are never removed, so a handle keeps naming the same image for the life of the
 * server, which owns the surfaces.
 */
#include "engine/assets/assets.hpp"

#include <SDL.h>
#include <SDL_image.h>

#include <unordered_map>

#include "engine/ecs/world.hpp"

namespace engine {

namespace {

std::filesystem::path executable_dir() {
    char* base = SDL_GetBasePath();
    if (base == nullptr) {
        // No way to find the executable: an empty root makes every load fail rather than read
        // the working directory.
        return {};
    }
    // The string from SDL belongs to the caller, so it is copied before being freed.
    std::filesystem::path p(base);
    SDL_free(base);
    return p;
}

}  // namespace

struct AssetServer::Impl {
    struct Entry {
        std::string path;
        LoadState state = LoadState::NotLoaded;
        SDL_Surface* surface = nullptr;
    };
    std::filesystem::path root;
    // Ids start at 1, which leaves 0 free to mean no image.
    std::vector<Entry> entries;  // handle id - 1
    std::unordered_map<std::string, std::uint32_t> by_path;
    // Holds ids rather than pointers, since entries may move when the vector grows.
    std::vector<std::uint32_t> pending;

    // SDL_FreeSurface accepts null, so entries without pixels need no check. Pointers handed out
    // by surface() end here.
    ~Impl() {
        for (Entry& e : entries) {
            SDL_FreeSurface(e.surface);
        }
    }
    // The returned pointer is good only until the next entry is added.
    [[nodiscard]] const Entry* find(ImageHandle h) const {
        return h.id == 0 || h.id > entries.size() ? nullptr : &entries[h.id - 1];
    }
};

// The empty case is kept apart because joining it with "assets" would give a relative path,
// resolved against the working directory.
AssetServer::AssetServer()
    : AssetServer(executable_dir().empty() ? std::filesystem::path{}
                                           : executable_dir() / "assets") {}

AssetServer::AssetServer(std::filesystem::path root) : impl_(std::make_unique<Impl>()) {
    impl_->root = std::move(root);
}

// These are defined here because unique_ptr needs the complete Impl to destroy it. A moved-from
// server has no Impl and may only be assigned to or destroyed.
AssetServer::AssetServer(AssetServer&&) noexcept = default;
AssetServer& AssetServer::operator=(AssetServer&&) noexcept = default;
AssetServer::~AssetServer() = default;

const std::filesystem::path& AssetServer::root() const { return impl_->root; }

// Paths are compared as plain text, so two spellings of one file get two entries. A path that
// failed is not queued again; its old handle comes back.
ImageHandle AssetServer::load(const std::string& path) const {
    if (auto it = impl_->by_path.find(path); it != impl_->by_path.end()) {
        return ImageHandle{it->second};
    }
    impl_->entries.push_back(Impl::Entry{path, LoadState::Loading, nullptr});
    const auto id = static_cast<std::uint32_t>(impl_->entries.size());
    impl_->by_path.emplace(path, id);
    impl_->pending.push_back(id);
    return ImageHandle{id};
}

// Every call makes a new entry, even for equal pixels. Bad input still yields a handle, but a
// Failed one. A 2 by 3 image needs at least 24 bytes; extra bytes are ignored.
ImageHandle AssetServer::add_rgba(int width, int height,
                                  const std::vector<std::uint8_t>& rgba) const {
    Impl::Entry entry;
    entry.state = LoadState::Failed;
    // The sign checks come first, as a negative size would turn huge when cast to size_t.
    if (width > 0 && height > 0 &&
        rgba.size() >= static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4) {
        SDL_Surface* s =
            SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_RGBA32);
        if (s != nullptr) {
            // Copied row by row because the surface's pitch may exceed width * 4, while the input
            // rows are tightly packed.
            for (int y = 0; y < height; ++y) {
                SDL_memcpy(static_cast<std::uint8_t*>(s->pixels) + y * s->pitch,
                           rgba.data() + static_cast<std::size_t>(y) * width * 4,
                           static_cast<std::size_t>(width) * 4);
            }
            entry.surface = s;
            entry.state = LoadState::Loaded;
        }
    }
    impl_->entries.push_back(std::move(entry));
    return ImageHandle{static_cast<std::uint32_t>(impl_->entries.size())};
}

LoadState AssetServer::load_state(ImageHandle image) const {
    const Impl::Entry* e = impl_->find(image);
    return e == nullptr ? LoadState::NotLoaded : e->state;
}

Vec2 AssetServer::image_size(ImageHandle image) const {
    const Impl::Entry* e = impl_->find(image);
    if (e == nullptr || e->surface == nullptr) {
        return {};
    }
    return {static_cast<float>(e->surface->w), static_cast<float>(e->surface->h)};
}

SDL_Surface* AssetServer::surface(ImageHandle image) const {
    const Impl::Entry* e = impl_->find(image);
    return e == nullptr ? nullptr : e->surface;
}

// The count includes files that failed.
std::size_t AssetServer::process_pending() const {
    const auto pending = std::move(impl_->pending);
    impl_->pending.clear();
    for (const std::uint32_t id : pending) {
        Impl::Entry& e = impl_->entries[id - 1];
        // Failed is set up front, so each early continue below leaves the right state.
        e.state = LoadState::Failed;
        if (impl_->root.empty()) {
            continue;
        }
        const std::filesystem::path file = impl_->root / e.path;
        SDL_Surface* raw = IMG_Load(file.string().c_str());
        if (raw == nullptr) {
            continue;
        }
        // Converting gives every stored surface the same pixel format as add_rgba. The raw surface
        // is freed whether or not this succeeds.
        SDL_Surface* rgba = SDL_ConvertSurfaceFormat(raw, SDL_PIXELFORMAT_RGBA32, 0);
        SDL_FreeSurface(raw);
        if (rgba == nullptr) {
            continue;
        }
        e.surface = rgba;
        e.state = LoadState::Loaded;
    }
    return pending.size();
}

// Cells are stored row by row. With 3 columns and 16 by 16 tiles, index 4 is row 1, column 1, at x
// 16, y 16.
TextureAtlasLayout TextureAtlasLayout::from_grid(Vec2 tile_size, std::uint32_t columns,
                                                 std::uint32_t rows) {
    TextureAtlasLayout layout;
    layout.tile_size = tile_size;
    layout.columns = columns;
    layout.rows = rows;
    // The cast widens the product before it could wrap at 32 bits.
    layout.textures.reserve(static_cast<std::size_t>(columns) * rows);
    for (std::uint32_t r = 0; r < rows; ++r) {
        for (std::uint32_t c = 0; c < columns; ++c) {
            layout.textures.push_back(Rect{static_cast<float>(c) * tile_size.x,
                                           static_cast<float>(r) * tile_size.y, tile_size.x,
                                           tile_size.y});
        }
    }
    return layout;
}

// Does nothing in a world without an AssetServer.
void load_pending_assets(World& world) {
    if (const AssetServer* server = world.get_resource<AssetServer>()) {
        server->process_pending();
    }
}

}  // namespace engine
