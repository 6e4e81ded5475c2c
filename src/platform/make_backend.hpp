#pragma once
// The backend this build was configured with (KORVEL_BACKEND); each backend
// defines it once.

#include "platform/backend.hpp"

namespace korvel::platform {

Backend make_backend();

}  // namespace korvel::platform
