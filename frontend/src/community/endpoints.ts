// The community API's endpoints. Ids and names that go into a path are each
// one encoded segment; query values go through buildQuery.

import { apiGetData, apiGetEnvelope, apiPost, apiRequest, buildQuery, pathSegment } from './client';

export type QueryValues = Record<string, string | number | boolean | null | undefined>;

/** The logged-in user, kept whole; the page reads `player_name` and `player_id`. */
export interface UserInfo {
  player_id?: string | number;
  player_name?: string;
  [key: string]: unknown;
}

/** A list answer: the records in `data`, with `total` or `summary` beside it. */
export interface ApiEnvelope<T> {
  code?: string | number;
  msg?: string;
  data: T;
  total?: number;
  summary?: unknown;
  [key: string]: unknown;
}

const appKeyHeader = (appKey: string) => ({ 'X-App-Key': appKey });

export const fetchServers = async () => apiGetData<unknown[]>('/v1/qv/server');

export const fetchKdLeaderboard = async (query: QueryValues) =>
  apiGetData<unknown[]>(`/v1/qv/leaderboard/kd${buildQuery(query)}`);

export const fetchWeaponLeaderboard = async (query: QueryValues) =>
  apiGetData<unknown[]>(`/v1/qv/leaderboard/weapon${buildQuery(query)}`);

export const fetchPlayerVsAll = async (name: string, query: QueryValues) =>
  apiGetEnvelope<ApiEnvelope<unknown[]>>(`/v1/qv/players/${pathSegment(name)}/vs_all${buildQuery(query)}`);

export const fetchPlayerWeapons = async (name: string, query: QueryValues) =>
  apiGetData<unknown[]>(`/v1/qv/players/${pathSegment(name)}/weapons${buildQuery(query)}`);

export const fetchMe = async (appKey: string) => apiGetData<UserInfo>('/v1/qv/user/me', appKeyHeader(appKey));

export const fetchTeams = async (query: QueryValues) =>
  apiGetEnvelope<ApiEnvelope<unknown[]>>(`/v1/qv/teams${buildQuery(query)}`);

export const createTeam = async (appKey: string, slots: number) =>
  apiPost(`/v1/qv/teams/app/create${buildQuery({ slots_needed: slots })}`, appKeyHeader(appKey));

export const joinTeam = async (appKey: string, teamId: string | number) =>
  apiPost(`/v1/qv/teams/app/${pathSegment(teamId)}/join`, appKeyHeader(appKey));

export const cancelTeam = async (appKey: string, teamId: string | number) =>
  apiPost(`/v1/qv/teams/app/${pathSegment(teamId)}/cancel`, appKeyHeader(appKey));

export const leaveTeam = async (appKey: string, teamId: string | number) =>
  apiPost(`/v1/qv/teams/app/${pathSegment(teamId)}/leave`, appKeyHeader(appKey));

export const fetchGameConfigs = async (query: QueryValues) =>
  apiGetEnvelope<ApiEnvelope<unknown[]>>(`/v1/qv/launcher/game-configs${buildQuery(query)}`);

export const fetchGameConfig = async (configId: string | number) =>
  apiGetData(`/v1/qv/launcher/game-configs/${pathSegment(configId)}`);

export const fetchMyGameConfig = async (appKey: string) =>
  apiGetData('/v1/qv/launcher/game-configs/mine', appKeyHeader(appKey));

export const saveMyGameConfig = async (appKey: string, config: Record<string, unknown>) =>
  apiRequest('/v1/qv/launcher/game-configs/mine', {
    method: 'PUT',
    headers: { 'Content-Type': 'application/json', ...appKeyHeader(appKey) },
    body: JSON.stringify(config),
  });

export const deleteMyGameConfig = async (appKey: string) =>
  apiRequest('/v1/qv/launcher/game-configs/mine', { method: 'DELETE', headers: appKeyHeader(appKey) });
