#pragma once

// A three-valued check box state of the alternative junk models.
enum class CheckState {
    mix,  // some selected
    on,   // all selected
    off,  // none selected
};
