#pragma once

#include "KXPelorin/Main/Home/Views/PLSoftItemCellView.h"

// The memory card's process row is the overview's row.
using PLTraySoftItemCellView = PLSoftItemCellView;
