/*
 * Gives dialog controls small typed wrappers that hold a framework pointer and an id and forward
 * their calls to the framework with that id. Bind has to come before any forwarding call, because
 * the pointer is null until then.
 */
#pragma once
// Control members bound to the dialog template's controls by id, over the
// framework seam (the stand-in for the framework's control classes).

#include <string>

#include "framework/framework.h"

namespace skylift {

class CWnd {
  public:
    // Stores the address only, so the framework must outlive the control. Binding again redirects
    // later calls to the new framework and id.
    void Bind(Framework& framework, int id) {
        m_framework = &framework;
        m_id = id;
    }
    // Needs no framework, so it also works before Bind and then returns -1.
    int GetDlgCtrlID() const { return m_id; }
    void SetWindowText(const std::string& text) { m_framework->SetItemText(m_id, text); }
    std::string GetWindowText() const { return m_framework->GetItemText(m_id); }
    void EnableWindow(bool enable = true) { m_framework->EnableItem(m_id, enable); }
    void ShowWindow(bool show) { m_framework->ShowItem(m_id, show); }

  protected:
    Framework* m_framework = nullptr;
    int m_id = -1;
};

class CStatic : public CWnd {};
class CButton : public CWnd {};
class CEdit : public CWnd {};

class CComboBox : public CWnd {
  public:
    void ResetContent() { m_framework->ComboReset(m_id); }
    int InsertString(int position, const std::string& text) {
        return m_framework->ComboInsert(m_id, position, text);
    }
    void SetCurSel(int position) { m_framework->ComboSetSelection(m_id, position); }
    // Returns -1 when nothing is selected, so check the result before using it as an index.
    int GetCurSel() const { return m_framework->ComboGetSelection(m_id); }
};

class CProgressCtrl : public CWnd {
  public:
    void SetRange(int low, int high) { m_framework->ProgressSetRange(m_id, low, high); }
    void SetPos(int position) { m_framework->ProgressSetPosition(m_id, position); }
};

}  // namespace skylift
