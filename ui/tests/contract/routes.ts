/** The fake web API's answers for the real backend, by method and request target. */
export interface Route {
  method: string;
  target: string;
  status?: number;
  json: unknown;
}

export const ROUTES: Route[] = [];
