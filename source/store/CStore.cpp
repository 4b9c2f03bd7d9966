/*
 * Gives the abstract store interface its virtual destructor, defaulted out of line.
 */
#include "store/CStore.h"

CStore::~CStore() = default;
