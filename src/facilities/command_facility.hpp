#pragma once
// What every facility is built from.

#include "bridge/command.hpp"
#include "bridge/facility.hpp"
#include "bridge/page_loads.hpp"

namespace korvel::facilities {

using bridge::Answer;
using bridge::Body;
using bridge::Bytes;
using bridge::Call;
using bridge::CommandGrant;
using bridge::Facility;
using bridge::invalid_args_text;
using bridge::json_type_name;
using bridge::Json;
using bridge::PageLoads;
using bridge::read_arg;
using bridge::read_optional_arg;
using bridge::Resolver;
namespace detail = bridge::detail;

}  // namespace korvel::facilities
