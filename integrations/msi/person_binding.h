// Where the person's side keeps a restart record's binding, for the installation's elevated
// execution: an installer's dialog runs with the person's rights and closes the copies there,
// and the restart after the files runs elevated, in another process with other rights.
#ifndef CHKPK2_MSI_PERSON_BINDING_H
#define CHKPK2_MSI_PERSON_BINDING_H

#include <windows.h>

// The binding key (running/restart_binding.h) in the registry hive of the desktop shell's user,
// the person the copies are started as, opened to read and delete values; NULL when the caller
// is not elevated (its own side is the person's), no shell runs, or the key cannot be opened.
HKEY OpenPersonBindingKey(void);

#endif
