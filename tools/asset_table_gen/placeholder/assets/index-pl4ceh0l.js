// Shown while the program is built without its web interface (ui/dist missing).
const root = document.getElementById("root");
root.textContent = "Quorvel VI: this build carries no web interface. Build ui/ and rebuild the program.";
