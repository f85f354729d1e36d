#include "users/app_folder.h"

BOOL AsksForRegisteredFolder(const char *given)
{
    return given[0] == '0';
}

FolderSource SettleAppFolder(const char *given, char (&registered)[REGISTERED_FOLDER_SIZE], const char **folder)
{
    *folder = given;
    if (!AsksForRegisteredFolder(given))
        return FOLDER_GIVEN;
    *folder = registered;
    // Bounded by the array's size; a registration that cannot be read gives the empty folder.
    return ReadRegisteredFolder(registered, sizeof registered) ? FOLDER_REGISTERED : FOLDER_NOT_REGISTERED;
}
