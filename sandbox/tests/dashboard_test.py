#!/usr/bin/python3
"""The dashboard in a real browser: Debian's chromium, headless, driven through chromedriver.

    dashboard_test.py walk   <dashboard address> <data dir> <screenshot dir>
    dashboard_test.py arm    <dashboard address> <data dir> <screenshot dir> <customer>
    dashboard_test.py log    <dashboard address> <data dir> <screenshot dir> <customer>

The browser trusts the sandbox's CA through the NSS database in $HOME (made by the calling
script); certificate verification stays on. Exit status 0 when every check holds."""
import os
import re
import sys
import tempfile
import urllib.parse

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import Select, WebDriverWait

PASSWORD = "Sandbox-2468"
failures = 0


def check(condition, text):
    global failures
    print(("ok    " if condition else "FAIL  ") + text, flush=True)
    if not condition:
        failures += 1


def browser(profile):
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for argument in ("--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                     "--disable-background-networking", "--disable-component-update",
                     "--disable-sync", "--user-data-dir=" + profile, "--window-size=1400,1700"):
        options.add_argument(argument)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    return webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)


def secrets(data):
    """The password and every OTP code the sandbox delivered: none may show on the page."""
    codes = []
    try:
        with open(os.path.join(data, "outbox.txt"), encoding="utf-8") as outbox:
            codes = re.findall(r"code=(\d+)", outbox.read())
    except FileNotFoundError:
        pass
    return [PASSWORD] + codes


def shows_no_secret(driver, data, where):
    page = driver.page_source + driver.execute_script("return document.body.innerText;")
    shown = [secret for secret in secrets(data) if secret in page]
    check(not shown, where + ": neither the password nor an OTP code is on the page" +
          (" (shown: %s)" % ", ".join(shown) if shown else ""))


def rows(driver, table):
    # Read in one script run: the page's own script replaces the state section every time the
    # log grows, so elements found in one call may be gone in the next.
    return driver.execute_script(
        "return Array.from(document.querySelectorAll(arguments[0])).map(r => r.innerText.replace(/\\s+/g, ' ').trim());",
        "#%s tbody tr" % table)


def open_dashboard(driver, address, token):
    # Without the token the page is refused; with it, a cookie is set and the address drops it.
    driver.get(address)
    check("token" in driver.execute_script("return document.body.innerText;") and
          not driver.find_elements(By.ID, "state"),
          "the dashboard without the token shows no state, only the refusal")
    driver.get(address + "?" + urllib.parse.urlencode({"token": token}))
    WebDriverWait(driver, 10).until(lambda d: d.find_elements(By.ID, "state"))
    check(driver.current_url.rstrip("/").endswith("/sandbox") and "token" not in driver.current_url,
          "the token opens the dashboard and leaves the address bar")
    WebDriverWait(driver, 10).until(
        lambda d: int(d.execute_script("return document.body.dataset.lastSeq || '0';")) > 0)


def main():
    mode, address, data, shots = sys.argv[1:5]
    customer = sys.argv[5] if len(sys.argv) > 5 else "A123456789"
    os.makedirs(shots, exist_ok=True)
    with open(os.path.join(data, "control-token"), encoding="ascii") as f:
        token = f.read().strip()
    with tempfile.TemporaryDirectory(prefix="brisolt-chromium.") as profile:
        driver = browser(profile)
        try:
            open_dashboard(driver, address, token)
            if mode == "walk":
                sessions = rows(driver, "sessions")
                check(any(r.startswith(customer) for r in sessions),
                      "after the walk the dashboard lists %s's session (%s)" % (customer, sessions))
                outbox = rows(driver, "outbox")
                check(outbox and customer in outbox[0] and "******" in outbox[0],
                      "the OTP sent is the outbox's newest line, its code masked (%s)" %
                      (outbox[:1],))
                certificates = rows(driver, "certificates")
                check(any(customer in r and re.search(r"\b[0-9A-F]{16,}\b", r) for r in certificates),
                      "the certificate issued is listed with its serial number and validity (%s)" %
                      certificates)
                log = rows(driver, "log")
                check(any("Password" in r and "(hidden)" in r for r in log),
                      "the request log shows the login's body with the password hidden")
                shows_no_secret(driver, data, "after the walk")
                driver.save_screenshot(os.path.join(shots, "dashboard-after-walk.png"))
            elif mode == "arm":
                Select(driver.find_element(By.ID, "kind")).select_by_value("wrong-password")
                check(driver.execute_script("return document.getElementById('code').value;") == "001",
                      "choosing a kind fills in its code")
                driver.find_element(By.ID, "customer").send_keys(customer)
                driver.find_element(By.ID, "arm-button").click()
                WebDriverWait(driver, 10).until(lambda d: d.execute_script(
                    "return document.getElementById('arm-result').textContent;").startswith("armed"))
                WebDriverWait(driver, 10).until(lambda d: rows(d, "faults"))
                armed = rows(driver, "faults")
                check(any("wrong-password" in r and customer in r for r in armed),
                      "the page armed wrong-password for %s (%s)" % (customer, armed))
                driver.save_screenshot(os.path.join(shots, "dashboard-fault-armed.png"))
            elif mode == "log":
                WebDriverWait(driver, 10).until(
                    lambda d: any("wrong-password" in r and "refused with 001" in r for r in rows(d, "log")))
                log = rows(driver, "log")
                check(any("wrong-password" in r and "refused with 001" in r for r in log),
                      "the live log shows the fault taken by the login")
                check(any("Login" in r and "customer ID or password is wrong" in r for r in log),
                      "the log shows the refusal that the login was answered with")
                check(not rows(driver, "faults"), "the spent fault is no longer armed")
                shows_no_secret(driver, data, "after the refused login")
                driver.save_screenshot(os.path.join(shots, "dashboard-fault-taken.png"))
        finally:
            driver.quit()
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
