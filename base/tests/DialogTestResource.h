// Templates of the dialog framework's tests.
#pragma once

#define IDD_TEST_DIALOG 201
#define IDD_TEST_PAGE1 202
#define IDD_TEST_PAGE2 203

#define IDC_TEST_EDIT 1100
#define IDC_TEST_CHECK 1101
#define IDC_TEST_COMBO 1102
#define IDC_TEST_BUTTON 1103
#define IDC_PAGE_EDIT 1200
