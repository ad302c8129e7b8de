#include "schema/AppSchema3.h"

namespace orvix::AppSchema3 {

store::Schema models()
{
    return store::Schema();
}

bool isDeclared()
{
    return false;
}

} // namespace orvix::AppSchema3
