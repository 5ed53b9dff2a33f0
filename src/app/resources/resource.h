/* Control ids of the dialog resources; shared by the resource script and the
   dialog code. The numbers are what the dialog templates have always used. */
#pragma once

#define VELMORA_IDC_BROWSE 1008
#define VELMORA_IDC_DESTINATION 1007
#define VELMORA_IDC_EXTRACT_TO 1018
#define VELMORA_IDC_PASSPHRASE 1022
#define VELMORA_IDC_PROGRESS_BAR 1010
#define VELMORA_IDC_EXTRACTING 1019
#define VELMORA_IDC_FILE 1020
#define VELMORA_IDC_NOTICE 1021
#define VELMORA_IDC_WRONG 1023
#define VELMORA_IDC_QUESTION 1024
#define VELMORA_IDC_QUESTION_ICON 1025
#define VELMORA_IDC_YES_TO_ALL 1026
#define VELMORA_IDC_SKIP 1027
#define VELMORA_IDC_NO_TO_ALL 1028
#define VELMORA_IDC_FULL_PATH 1029
#define VELMORA_IDC_EXISTING 1030
#define VELMORA_IDC_ARCHIVED 1031
#define VELMORA_IDC_DESTINATION_PROBLEM 1040 /* made at run time: why a destination was refused */
