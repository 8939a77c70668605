#pragma once
// Forward declarations of the core's long-lived objects, for headers that only
// hold them by pointer and need not pull in the store or the peers' clients.

namespace tavolen::db {
class Pool;
}
namespace tavolen::plaid {
class PlaidClient;
}
namespace tavolen::simplefin {
class SimplefinClient;
}
