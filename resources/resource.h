// Identifiers of the library's resources: the running-copy dialog, its heading and its icon.
#ifndef CHKPK2_RESOURCE_H
#define CHKPK2_RESOURCE_H

#define IDD_RUNNING 101
#define IDI_APP 116
#define IDC_HEADING 1000

#endif
