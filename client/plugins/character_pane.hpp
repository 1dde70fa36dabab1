#pragma once

// The character pane: an overlay over the inn or the world with the character in play.

namespace client::plugins {

// Whether the pane is shown. Player input flips it with the pane key; the pane applies it.
struct CharacterPaneVisible {
    bool visible = false;
};

}  // namespace client::plugins
