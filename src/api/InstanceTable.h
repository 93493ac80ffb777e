#pragma once
// The instance table: processing instances by slot number. Slot 0 holds the
// shared instance; every CTAVRO names its own slot by handle. The table grows
// five slots at a time, never shrinks while the library is initialised, and
// an instance never moves to another slot.
//
// Beside each slot the table records which object created the instance and a
// serial number unique for the life of the process; beside each object, the
// serial of the instance it names. An object resolves its handle only while
// the serials agree, so a copied object, an object that outlived TAVRO_Exit
// or one built before TAVRO_Init can never reach another object's instance,
// and only the creating object can release its slot.
//
// All functions take the table lock for their whole work.
#include <cstddef>
#include <functional>
#include <memory>

#include "core/Platform.h"

class CTAVRO;

namespace tavro {

class CMainSystem;

extern CMutex g_hTableMutex;

// Creates the table with kInitialSlots slots, the shared instance in slot 0.
constexpr unsigned kInitialSlots = 5;
constexpr unsigned kSlotGrowth = 5;
void CreateInstanceTable(std::unique_ptr<CMainSystem> pShared);

// Destroys every instance, slot 0 included, and the table itself.
void DestroyInstanceTable();

// The shared instance, or null when there is no table.
CMainSystem* SharedInstance();

// Puts a new instance into the lowest free slot from 1 up, growing the table
// when all are taken; records pOwner as its creator. Returns the slot.
unsigned AttachInstance(const CTAVRO* pOwner, std::unique_ptr<CMainSystem> pSystem);

// Destroys the instance in nHandle when pOwner created it and still names it.
void DetachInstance(const CTAVRO* pOwner, unsigned nHandle);

// Makes pTarget name whatever pSource names (operator=).
void CopyBinding(const CTAVRO* pTarget, const CTAVRO* pSource);

// Forgets an object that is going away without its destructor (shutdown).
void ForgetObject(const CTAVRO* pObject);

// The instance that pObject names in nHandle, or null.
CMainSystem* ResolveInstance(const CTAVRO* pObject, unsigned nHandle);

// Number of slots (0 when there is no table).
unsigned InstanceSlotCount();

// Calls fn for every present instance, slot 0 included, under the lock.
void ForEachInstance(const std::function<void(CMainSystem&)>& fn);

}  // namespace tavro
