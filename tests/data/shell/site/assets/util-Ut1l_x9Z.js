export function describe(error) {
  return typeof error === "string" ? error : JSON.stringify(error);
}
