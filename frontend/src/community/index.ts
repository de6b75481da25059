export * from './AuthContext';
export * from './client';
export * from './endpoints';
