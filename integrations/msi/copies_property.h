// PK2COPIES: the copies of Pakrel2 that run when an action ends, for the package's own messages
// (a stop's box that names them).
#ifndef CHKPK2_MSI_COPIES_PROPERTY_H
#define CHKPK2_MSI_COPIES_PROPERTY_H

#include <windows.h>
#include <msi.h>
#include <msiquery.h>

// Sets PK2COPIES to the copies that run now, a line each as ListPakrel2Copies gives them (where
// it runs, its process id, its title, tab separated; CR LF between lines), emptied when none
// runs or memory runs out. The number of copies seen.
int SetCopiesProperty(MSIHANDLE install);

#endif
